// Material notes read from the metadata entities of a STEP file: which
// descriptive items and product names are kept, with what value and
// provenance, and which are skipped.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <BRepPrimAPI_MakeBox.hxx>
#include <gtest/gtest.h>

#include "analysis/analysis_records.h"
#include "fixtures/fixtures.h"

namespace {

// One row serves twice: it supplies the text of the entity written to the file and the note
// expected back. The value and provenance are read only for kept rows.
struct Item {
    const char* entity;  // "item" (descriptive representation item) or "product"
    std::string name;
    std::string description;
    bool kept;
    std::string value;       // expected value when kept
    std::string provenance;  // expected provenance when kept
    const char* why;
};

// The name is appended as ", name=..." only when the description is the value and differs from the
// name. "note" with "DC04" gets the suffix; "S235JR" given as both does not.
const std::string kItem = "STEP entity StepRepr_DescriptiveRepresentationItem";
const std::string kProduct = "STEP entity StepBasic_Product, not a material grade by itself";

// Row order matters, since the notes are compared in the order in which the entities are written.
// Length is tested on both sides of its limit: 64 bytes are kept, 65 are not. Words match inside
// other words, as "value 12" is kept for its "alu", whereas grade patterns need a word boundary,
// so "ABS400x" is skipped.
std::vector<Item> cases() {
    // The parentheses matter: braces would make a string of two characters instead of 81.
    const std::string long81(81, 'a');
    return {
        {"item", "Material", "S235JR", true, "S235JR", kItem + ", name=Material", "name word"},
        {"item", "Material", "", true, "Material", kItem, "name as value"},
        {"item", "", "stainless steel", false, "", "", "no name"},
        {"item", "Material", "X", false, "", "", "one byte"},
        {"item", "Material", std::string(65, 'x'), false, "", "", "65 bytes"},
        {"item", "Material", std::string(64, 'x'), true, std::string(64, 'x'),
         kItem + ", name=Material", "64 bytes"},
        {"item", long81, long81 + "b", false, "", "", "name and description too long"},
        {"item", "note", "1.4301", true, "1.4301", kItem + ", name=note", "material word 1.43"},
        {"item", "note", "AISI 304", true, "AISI 304", kItem + ", name=note", "aisi"},
        {"item", "note", "DC04", true, "DC04", kItem + ", name=note", "dc04"},
        {"item", "note", "EN AW-5754", true, "EN AW-5754", kItem + ", name=note", "aw-"},
        {"item", "note", "S275JR", true, "S275JR", kItem + ", name=note", "first grade pattern"},
        {"item", "note", "DC05", true, "DC05", kItem + ", name=note", "second grade pattern"},
        {"item", "note", "1.0038", true, "1.0038", kItem + ", name=note", "third grade pattern"},
        {"item", "note", "SI304", true, "SI304", kItem + ", name=note", "fourth grade pattern"},
        {"item", "note", "6082-T6", true, "6082-T6", kItem + ", name=note", "fifth grade pattern"},
        {"item", "note", "X5CrNi18-10", false, "", "", "no word, no pattern"},
        {"item", "note", "ABS400x", false, "", "", "grade pattern needs a word boundary"},
        {"item", "note", "value 12", true, "value 12", kItem + ", name=note", "alu in value"},
        {"item", "note", "SolidWorks Stahl", false, "", "", "exporter word"},
        {"item", "file_name", "S235", false, "", "", "header word in the name"},
        {"item", "S235JR", "S235JR", true, "S235JR", kItem, "name equal to description"},
        {"product", "Bracket", "", true, "Bracket", kProduct, "product name"},
        {"product", "made by Open CASCADE", "", false, "", "", "exporter product"},
    };
}

// A plate written by the kernel with the metadata entities of `items` added
// to its data section.
std::string step_with_items(const fixtures::TempDir& dir, const std::vector<Item>& items) {
    const std::string plain = dir.file("plain.step");
    // The kernel writes a complete file first, so header and geometry are already valid and only
    // the metadata records need adding.
    EXPECT_TRUE(fixtures::write_step(
        BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(40, 20, 2)).Shape(), plain));
    std::ifstream in(plain);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::string extra;
    // Entity numbers must be unique within a STEP file. Starting this high keeps clear of the
    // numbers the kernel uses for a small box.
    int id = 90001;
    for (const Item& it : items) {
        // The texts go between quotes unescaped, so a row must not contain an apostrophe, which
        // would end the STEP string early.
        if (std::string(it.entity) == "item")
            extra += "#" + std::to_string(id++) + " = DESCRIPTIVE_REPRESENTATION_ITEM('" + it.name +
                     "','" + it.description + "');\n";
        else
            extra += "#" + std::to_string(id++) + " = PRODUCT('P" + std::to_string(id) + "','" +
                     it.name + "','',());\n";
    }
    // The header section ends with the same marker, so the search runs from the back to find the
    // one that closes the data section.
    const size_t end = text.rfind("ENDSEC;");
    // A fatal ASSERT cannot be used in a function that returns a value. If the marker were
    // missing, the insert below would throw out_of_range.
    EXPECT_NE(end, std::string::npos);
    text.insert(end, extra);
    const std::string path = dir.file("materials.step");
    EXPECT_TRUE(fixtures::write_text(path, text));
    return path;
}

TEST(MaterialNotes, KeptAndSkippedItems) {
    fixtures::TempDir dir;
    const std::vector<Item> items = cases();
    const std::string path = step_with_items(dir, items);
    const MvAnalysis a = mv_analyze_step(path.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;

    // The kernel's own product is named after the exporter and is filtered out,
    // so the notes are exactly the kept cases, in entity order.
    std::vector<const Item*> kept;
    // The pointers refer to elements of `items`, which therefore must stay alive and unchanged
    // until the end of the test.
    for (const Item& it : items)
        if (it.kept) kept.push_back(&it);
    ASSERT_EQ(a.materials.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        // Adds the row's reason to each failure message, since the index alone does not say which
        // rule broke.
        SCOPED_TRACE(kept[i]->why);
        EXPECT_EQ(a.materials[i].value, kept[i]->value);
        EXPECT_EQ(a.materials[i].provenance, kept[i]->provenance);
        EXPECT_EQ(a.materials[i].kind, std::string(kept[i]->entity) == "item"
                                           ? "DescriptiveRepresentationItem"
                                           : "Product.name");
    }

    // The geometry model copies the descriptive items only.
    size_t items_kept = 0;
    // The comparison adds 1 or 0. Of the 24 rows 15 are kept, one of them a product, so the model
    // should hold 14 notes.
    for (const Item* it : kept) items_kept += std::string(it->entity) == "item";
    ASSERT_EQ(a.geometry.materialNotes.size(), items_kept);
    size_t j = 0;
    for (const MvMaterialNote& n : a.materials) {
        // Product notes are passed over without advancing `j`, which keeps the two lists in step
        // although one is shorter.
        if (n.kind != "DescriptiveRepresentationItem") continue;
        // Two types share this name: the one in `morvane` carries a structured provenance, the
        // global one a plain string.
        const morvane::MvMaterialNote& m = a.geometry.materialNotes[j++];
        EXPECT_EQ(m.value, n.value);
        EXPECT_EQ(m.provenance.format, morvane::MV_SOURCE_STEP);
        EXPECT_EQ(m.provenance.file, path);
        EXPECT_EQ(m.provenance.reader, "STEP DescriptiveRepresentationItem");
        EXPECT_EQ(m.provenance.locator, "DescriptiveRepresentationItem");
        EXPECT_EQ(m.provenance.confidence, 1.0);
        EXPECT_EQ(m.provenance.detail, n.value);
    }
}

// With no items the inserted text is empty and the kernel's file is analysed as written. This
// shows that the notes in the other test come from the added entities and not from the export
// itself.
TEST(MaterialNotes, PlainKernelExportHasNone) {
    fixtures::TempDir dir;
    const std::string path = step_with_items(dir, {});
    const MvAnalysis a = mv_analyze_step(path.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    EXPECT_TRUE(a.materials.empty());
    EXPECT_TRUE(a.geometry.materialNotes.empty());
}

}  // namespace
