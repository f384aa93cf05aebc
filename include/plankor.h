/* plankor: sheet-metal part report as JSON text. */
#ifndef PLANKOR_H
#define PLANKOR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Computes the JSON report of the STEP model at step_path, with an optional
 * companion drawing (a .dxf or .pdf path, or NULL). Returns a newly allocated
 * NUL-terminated text that the caller releases with mv_plankor_free, or NULL
 * when memory for it cannot be obtained. May be called from several threads
 * at once; each call's report is the one it gives alone. */
char* mv_plankor_json(const char* step_path, const char* companion_path);

/* Releases a text returned by mv_plankor_json; NULL does nothing. */
void mv_plankor_free(char* report);

#ifdef __cplusplus
}
#endif

#endif
