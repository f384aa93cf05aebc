// Cross-format resolution: material and thickness reconciled over every
// source, extents kept apart under their roles, the model's features with the
// drawing's confirmation, the PDF's dimensions and bend notes, warnings.
#include "drawings/cross_format.h"

#include <cmath>
#include <sstream>

namespace morvane {

const char* mv_name(MvAlignmentStatus s) {
    switch (s) {
        case ALIGNED:
            return "ALIGNED";
        case ALIGNMENT_AMBIGUOUS:
            return "ALIGNMENT_AMBIGUOUS";
        case ALIGNMENT_UNCERTAIN:
            return "ALIGNMENT_UNCERTAIN";
        case UNIT_CONFLICT:
            return "UNIT_CONFLICT";
        default:
            return "NONE";
    }
}

// The classic locale keeps the decimal point a dot whatever the global locale is; 1.95 gives
// "1.95" and 2.00 gives "2".
std::string short_number(double v) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << v;
    return os.str();
}

namespace {

// The pointer refers into the caller's vector, so it is valid only while `sets` lives unchanged;
// null means no set has that format.
const MvFeatureSet* first_of(const std::vector<MvFeatureSet>& sets, MvSourceFormat f) {
    for (const MvFeatureSet& s : sets)
        if (s.format == f) return &s;
    return nullptr;
}

void append_sources(std::vector<MvProvenance>& to, const std::vector<MvProvenance>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Only stated, non-empty materials take part, and they must be identical strings: a difference in
// case alone is a conflict.
void resolve_material(const std::vector<const MvFeatureSet*>& present, MvAnalysisResult& r) {
    std::vector<const MvText*> kept;
    for (const MvFeatureSet* s : present)
        if (s->material.state == MV_STATE_STATED && !s->material.value.empty())
            kept.push_back(&s->material);

    if (kept.empty()) {
        r.material = MvText{};
        r.material.status = kNoSource;
        return;
    }
    // Equality is transitive, so comparing each value with the first one covers every pair.
    bool differs = false;
    for (const MvText* t : kept)
        if (t->value != kept.front()->value) differs = true;
    if (kept.size() >= 2 && differs) {
        MvConflict c;
        c.field = "material";
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i) c.detail += " vs ";
            c.detail += kept[i]->value;
            append_sources(c.sources, kept[i]->sources);
        }
        r.material = MvText{};
        r.material.state = MV_STATE_CONTRADICTED;
        r.material.level = MV_LEVEL_CONFLICT;
        r.material.status = kMaterialConflict;
        // The text is copied here because the next line moves `c` away.
        r.material.detail = c.detail;
        r.conflicts.push_back(std::move(c));
        return;
    }
    // The first kept source supplies the value; agreeing ones add only their provenance, and two
    // or more turn the status into confirmed.
    r.material = *kept.front();
    r.material.level = MV_LEVEL_ACCEPTED;
    for (size_t i = 1; i < kept.size(); ++i) append_sources(r.material.sources, kept[i]->sources);
    r.material.status = kept.size() == 1 ? kOneSource : kConfirmed;
}

// Works like the material, but with a tolerance measured from the first kept value, not between
// all pairs: 2.00, 1.95 and 2.05 agree, while 2.00 and 2.10 conflict.
void resolve_thickness(const std::vector<const MvFeatureSet*>& present, MvAnalysisResult& r) {
    std::vector<const MvNumber*> kept;
    for (const MvFeatureSet* s : present)
        if (s->thickness.state == MV_STATE_STATED && s->thickness.known)
            kept.push_back(&s->thickness);

    if (kept.empty()) {
        r.thickness = MvNumber{};
        r.thickness.status = kNoSource;
        return;
    }
    bool differs = false;
    for (const MvNumber* n : kept)
        // A difference of exactly 0.05 mm agrees; the slack keeps decimal
        // values such as 2.00 and 1.95 on that side of the bound.
        if (std::fabs(n->value - kept.front()->value) > 0.05 + 1e-9) differs = true;
    if (kept.size() >= 2 && differs) {
        MvConflict c;
        c.field = "thickness";
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i) c.detail += " vs ";
            c.detail += short_number(kept[i]->value);
            if (!kept[i]->sources.empty()) c.detail += " (" + kept[i]->sources.front().reader + ")";
            append_sources(c.sources, kept[i]->sources);
        }
        // Starting from a fresh number leaves none of the contradicting values behind as the
        // answer; they survive only in the detail text.
        r.thickness = MvNumber{};
        r.thickness.state = MV_STATE_CONTRADICTED;
        r.thickness.level = MV_LEVEL_CONFLICT;
        r.thickness.status = "CONFLICT";
        r.thickness.detail = c.detail;
        r.conflicts.push_back(std::move(c));
        return;
    }
    r.thickness = *kept.front();
    r.thickness.state = MV_STATE_STATED;
    r.thickness.level = MV_LEVEL_ACCEPTED;
    r.thickness.known = true;
    for (size_t i = 1; i < kept.size(); ++i) append_sources(r.thickness.sources, kept[i]->sources);
    r.thickness.status = kept.size() == 1 ? kOneSource : kConfirmed;
}

// Works on a copy, so the level and status set here never reach the number passed in. Unknown
// numbers add no entry.
void add_role(MvAnalysisResult& r, const char* role, const MvNumber& n) {
    if (!n.known) return;
    MvRoleMeasure m;
    m.role = role;
    m.measure = n;
    m.measure.level = MV_LEVEL_KEPT_APART;
    m.measure.status = "not merged with another role";
    r.roleMeasures.push_back(std::move(m));
}

// Must run after the model's bends are in `r.bends`, since degree dimensions confirm those and the
// last step depends on whether there are any.
void take_pdf(const MvFeatureSet& pdf, MvAnalysisResult& r) {
    for (const MvDimension& d : pdf.dimensions) {
        r.dimensions.push_back(d);
        if (d.unit == "mm" && d.hasValue) {
            MvNumber n;
            n.state = MV_STATE_STATED;
            n.known = true;
            n.value = d.value;
            n.unit = "mm";
            n.sources.push_back(d.provenance);
            add_role(r, "drawing dimension", n);
        }
        // One angle confirms each bend within 0.6 degrees, so a 90 degree dimension matches bends
        // of 90 and 90.5 but not 91. The negated comparison also skips a NaN difference.
        if (d.unit == "deg") {
            for (MvBendEvidence& b : r.bends) {
                if (!b.angle.known || !(std::fabs(b.angle.value - d.value) <= 0.6 + 1e-9)) continue;
                b.angle.sources.push_back(d.provenance);
                b.angle.status = kConfirmed;
                if (!b.label.empty()) b.label += "; ";
                b.label += d.label;
            }
        }
    }
    r.annotations.insert(r.annotations.end(), pdf.annotations.begin(), pdf.annotations.end());
    // The drawing's bend is adopted only when it is the sole one and no model bend exists. Coming
    // after the loop, it is not confirmed by dimensions of the same drawing.
    if (pdf.bends.size() == 1 && r.bends.empty()) r.bends.push_back(pdf.bends.front());
}

// A number that is unset and unknown enters neither count, so missing data does not lower the
// fraction.
void count_level(const MvNumber& n, int& accepted, int& counted) {
    if (n.level == MV_LEVEL_ACCEPTED) ++accepted;
    if (n.level != MV_LEVEL_UNSET || n.known) ++counted;
}

}  // namespace

MvAnalysisResult resolve_cross_format(const std::vector<MvFeatureSet>& sets) {
    MvAnalysisResult r;
    const MvFeatureSet* step = first_of(sets, MV_SOURCE_STEP);
    const MvFeatureSet* dxf = first_of(sets, MV_SOURCE_DXF);
    const MvFeatureSet* pdf = first_of(sets, MV_SOURCE_PDF);
    std::vector<const MvFeatureSet*> present;
    // This order, not the order of `sets`, decides whose material and thickness come first: model,
    // then DXF, then PDF.
    for (const MvFeatureSet* s : {step, dxf, pdf})
        if (s) present.push_back(s);

    resolve_material(present, r);
    if (r.material.status == kMaterialConflict) {
        r.warnings.push_back(kMaterialConflict);
        MvAnnotation a;
        a.id = "material-conflict";
        a.text = r.material.detail;
        r.annotations.push_back(std::move(a));
    }
    resolve_thickness(present, r);

    r.extent.note = "body extent, contour extent and drawing text stay separate";
    // Only the level and note are set on the extent; the measured values go into the role list
    // below, each under its own name.
    r.extent.x.level = r.extent.y.level = r.extent.z.level = MV_LEVEL_KEPT_APART;
    if (step) {
        add_role(r, "3D body extent X", step->extent.x);
        add_role(r, "3D body extent Y", step->extent.y);
        add_role(r, "3D body extent Z", step->extent.z);
    }
    if (dxf) {
        add_role(r, "2D contour extent X", dxf->extent.x);
        add_role(r, "2D contour extent Y", dxf->extent.y);
    }

    // Without a model, DXF circles yield a warning and no holes, so `r.holes` stays empty.
    if (!step) {
        if (dxf && !dxf->holeCandidates.empty())
            r.warnings.push_back(
                "DXF_CIRCLE_UNVERIFIED: " + std::to_string(dxf->holeCandidates.size()) +
                " circle(s) have no STEP topology for confirmation");
    } else {
        // The model's lists have to be copied before the alignment, which confirms the entries of
        // `r.holes` and `r.slots` in place.
        r.holes = step->holes;
        r.slots = step->slots;
        r.bends = step->bends;
        if (dxf) align_step_dxf(*step, *dxf, r);
    }

    if (pdf) take_pdf(*pdf, r);

    for (const MvFeatureSet& s : sets)
        r.warnings.insert(r.warnings.end(), s.notes.begin(), s.notes.end());

    // Counted last, once alignment has had its chance to change the levels. Material, bends and
    // role measures stay out: an accepted thickness and two hole diameters, one of them accepted,
    // give 2/3.
    int accepted = 0, counted = 0;
    count_level(r.thickness, accepted, counted);
    for (const MvHoleEvidence& h : r.holes) count_level(h.diameter, accepted, counted);
    for (const MvSlotEvidence& s : r.slots) {
        count_level(s.width, accepted, counted);
        count_level(s.length, accepted, counted);
    }
    // The cast prevents integer division, and the guard gives 0 when nothing was counted.
    r.confirmedFraction = counted > 0 ? double(accepted) / counted : 0.0;
    return r;
}

}  // namespace morvane
