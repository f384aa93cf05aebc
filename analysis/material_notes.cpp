// Material notes from the STEP metadata: descriptive representation items
// that name a material, and product names (kept as notes of their own kind,
// not as a grade). Exporter and header texts are filtered out.
#include <cctype>
#include <memory>
#include <string>

#include <Interface_InterfaceModel.hxx>
#include <StepBasic_Product.hxx>
#include <StepRepr_DescriptiveRepresentationItem.hxx>
#include <TCollection_HAsciiString.hxx>

#include "analysis/analysis_stages.h"
#include "analysis/input_text.h"

namespace {

// Changes ASCII capitals alone, so accented bytes above 127 stay as they are, whatever encoding
// the text came in.
std::string lower(const std::string& s) {
    std::string out(s);
    for (char& ch : out) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') ch = static_cast<char>(std::tolower(c));
    }
    return out;
}

// A null handle gives an empty string, so callers treat a missing text and an empty one alike.
std::string text_of(const Handle(TCollection_HAsciiString)& h) {
    if (h.IsNull()) return std::string();
    return std::string(h->ToCString(), static_cast<size_t>(h->Length()));
}

// Plain substring search that ignores word boundaries: "s235" is found in "s235jr". Callers pass
// `hay` through lower() first, so a table entry with a capital in it could never match.
bool contains_any(const std::string& hay, const char* const* words, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (hay.find(words[i]) != std::string::npos) return true;
    return false;
}

// Empty texts and texts of the exporter or the file header.
bool looks_like_step_metadata(const std::string& text) {
    // The trailing space in "occ " matters: without it, a word such as "occasion" would be
    // filtered out too.
    static const char* const junk[] = {
        "open cascade", "opencascade",  "translator",   "preprocessor",
        "iso-10303",    "configuration control",        "geometric representation",
        "file_name",    "file_description",             "file_schema",
        "step converter", "cad exporter", "kernel",     "autodesk",
        "inventor",     "solidworks",   "freecad",      "occ ",
        "occt",         "parasolid",    "acis",
    };
    if (text.empty()) return true;
    return contains_any(lower(text), junk, sizeof junk / sizeof junk[0]);
}

// Grade patterns, compiled once for the process. Case is ignored.
struct GradePatterns {
    // The array size, the loop bound in the constructor and the number of sources must change
    // together; a slot left null would be dereferenced in looks_like_material_grade.
    std::unique_ptr<RE2> patterns[5];
    GradePatterns() {
        // A copy, so that ignoring case here does not alter the options shared with other
        // patterns.
        RE2::Options opts = mv_latin1();
        opts.set_case_sensitive(false);
        // With case ignored, "S235JR" matches the first pattern and "AISI 304L" the fourth, while
        // a bare "304" matches none because the fourth needs an "s" before the number.
        static const char* const sources[] = {
            R"(\b(?:s|st)\s?\d{3}[a-z0-9]*\b)",
            R"(\bdc0[1-6]\b)",
            R"(\b1\.\d{4}\b)",
            R"(\b(?:ai)?si?\s?(?:304|316|301|430)l?\b)",
            R"(\b(?:5083|5754|6060|6061|6063|6082)\b)",
        };
        for (int i = 0; i < 5; ++i) patterns[i] = std::make_unique<RE2>(sources[i], opts);
    }
};

const GradePatterns& grade_patterns() {
    // Built on the first call; C++ makes this initialisation happen once even if several threads
    // arrive together.
    static const GradePatterns p;
    return p;
}

// One hit is enough, and the cheap word searches run before the patterns. A name containing
// "material" accepts whatever the value says. "1.0038" contains no keyword and is accepted by the
// third pattern.
bool looks_like_material_grade(const std::string& value, const std::string& name) {
    static const char* const nameWords[] = {"material", "werkstoff", "mat_", "alloy"};
    static const char* const keywords[] = {
        "stahl",  "steel",    "edelstahl", "stainless", "inox",   "baustahl", "aluminium",
        "aluminum", "alu",    "messing",   "brass",     "kupfer", "copper",   "titan",
        "titanium", "corten", "kaltband",  "warmband",  "blech",  "dc01",     "dc03",
        "dc04",   "s235",     "s355",      "1.43",      "1.44",   "1.40",     "aisi",
        "aw-",    "en aw",    "aw ",       "almg",      "alsi",   "cuzn",     "cu-etp",
        "cu-dhp",
    };
    if (contains_any(lower(name), nameWords, sizeof nameWords / sizeof nameWords[0])) return true;
    if (contains_any(lower(value), keywords, sizeof keywords / sizeof keywords[0])) return true;
    const re2::StringPiece text(value.data(), value.size());
    for (const auto& re : grade_patterns().patterns)
        if (re->ok() && RE2::PartialMatch(text, *re)) return true;
    return false;
}

// The description is the preferred value and the name stands in when it is empty. Name "Material"
// with description "S235JR" gives the value "S235JR" and a provenance ending in ", name=Material".
void descriptive_item(const Handle(StepRepr_DescriptiveRepresentationItem)& item, MvAnalysis& a) {
    const std::string name = text_of(item->Name());
    const std::string desc = text_of(item->Description());
    std::string value;
    bool fromDescription = false;
    if (!desc.empty()) {
        if (desc.size() > 80 && name.size() > 80) return;
        value = desc;
        fromDescription = true;
    } else {
        if (name.empty()) return;
        value = name;
    }
    if (looks_like_step_metadata(value) || looks_like_step_metadata(name)) return;
    // The limits count bytes, not characters, and both 2 and 64 are accepted.
    if (value.size() < 2 || value.size() > 64) return;
    if (!looks_like_material_grade(value, name)) return;
    MvMaterialNote note;
    note.value = value;
    note.kind = "DescriptiveRepresentationItem";
    note.provenance = "STEP entity StepRepr_DescriptiveRepresentationItem";
    // The name is added only where it says something the value does not.
    if (fromDescription && !name.empty() && name != desc) note.provenance += ", name=" + name;
    a.materials.push_back(std::move(note));
}

}  // namespace

// Appends in model order without clearing or merging, so equal texts give separate notes and a
// second run on the same result would repeat them. Without a reader or model, the list stays as it
// was.
void read_material_notes(AnalysisWork& w, MvAnalysis& a) {
    if (w.reader == nullptr) return;
    const Handle(Interface_InterfaceModel) model = w.reader->Model();
    if (model.IsNull()) return;
    const Standard_Integer n = model->NbEntities();
    // Open CASCADE numbers a model's entities from 1, so the last index is n itself.
    for (Standard_Integer i = 1; i <= n; ++i) {
        const Handle(Standard_Transient) entity = model->Value(i);
        if (entity.IsNull()) continue;
        // DownCast yields a null handle for an entity of another type, which is what the branches
        // below test.
        const Handle(StepRepr_DescriptiveRepresentationItem) item =
            Handle(StepRepr_DescriptiveRepresentationItem)::DownCast(entity);
        const Handle(StepBasic_Product) product = Handle(StepBasic_Product)::DownCast(entity);
        if (!item.IsNull()) {
            descriptive_item(item, a);
        } else if (!product.IsNull()) {
            const std::string p = text_of(product->Name());
            // Product names skip the grade test and the length limits of descriptive_item, so a
            // name like "Bracket" is kept.
            if (!p.empty() && !looks_like_step_metadata(p)) {
                MvMaterialNote note;
                note.value = p;
                note.kind = "Product.name";
                note.provenance = "STEP entity StepBasic_Product, not a material grade by itself";
                a.materials.push_back(std::move(note));
            }
        }
    }
}
