// Sheet thickness, sheet normal and thickness candidates of the analysis.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sheet_test_util.h"
#include "analysis/step_read.h"
#include "flat/flat_records.h"

namespace {

using sheet_test::analyze_shape;
using sheet_test::Slab;
using sheet_test::slabs;

const char* const kLater = ", kleinere Fläche als der führende Kandidat";

std::string two_decimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Confidence of candidate k when every cluster became a candidate.
double expected_confidence(const MvAnalysis& a, size_t k) {
    double total = 0.0;
    for (const MvThicknessCandidate& c : a.thicknessCandidates) total += c.area;
    const MvThicknessCandidate& c = a.thicknessCandidates[k];
    const double base = total > 1.0 ? 0.45 + 0.4 * c.area / total : 0.45;
    const double confidence = std::min(base + (c.cylinderPairs >= 1 ? 0.1 : 0.0), 0.99);
    // A separation the body cannot hold is doubted.
    return c.withheld.empty() ? confidence : std::min(confidence, 0.2);
}

struct PartCase {
    const char* name;
    std::function<TopoDS_Shape()> make;
    double t;
    int cylinderPairs;  // of the selected candidate
};

TEST(SheetThickness, GeneratedPartsGiveTheirSheetThickness) {
    const std::vector<PartCase> cases = {
        {"plate", [] { return fixtures::make_plate(fixtures::PlateSpec{}); }, 2.0, 0},
        {"l_bracket", [] { return fixtures::l_bracket(); }, 2.0, 1},
        {"l_bracket t1.2", [] { return fixtures::l_bracket(1.2, 1.5); }, 1.2, 1},
        {"l_bracket t3", [] { return fixtures::l_bracket(3.0, 4.5, 80, 50, 60); }, 3.0, 1},
        {"l_bracket 45", [] { return fixtures::l_bracket(2, 2, 50, 30, 40, 45); }, 2.0, 1},
        {"l_bracket 120", [] { return fixtures::l_bracket(2, 2, 50, 30, 40, 120); }, 2.0, 1},
        {"sharp_l", [] { return fixtures::sharp_l(); }, 2.0, 0},
        {"u_channel", [] { return fixtures::u_channel(); }, 2.0, 2},
        {"z_bracket", [] { return fixtures::z_bracket(); }, 2.0, 2},
        {"square_tube", [] { return fixtures::square_tube(); }, 2.0, 0},
        {"open_tray", [] { return fixtures::open_tray(); }, 2.0, 0},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MvAnalysis a = analyze_shape(c.make());
        ASSERT_FALSE(a.thicknessCandidates.empty());
        ASSERT_EQ(a.selectedThickness, 0);
        const MvThicknessCandidate& best = a.thicknessCandidates[0];
        EXPECT_NEAR(best.value, c.t, 1e-6);
        EXPECT_EQ(best.cylinderPairs, c.cylinderPairs);
        EXPECT_GE(best.pairs, 1);
        EXPECT_LE(a.thicknessCandidates.size(), 8u);
        if (a.thicknessCandidates.size() < 8) {
            for (size_t k = 0; k < a.thicknessCandidates.size(); ++k)
                EXPECT_NEAR(a.thicknessCandidates[k].confidence, expected_confidence(a, k), 1e-12);
        }
        EXPECT_GE(best.confidence, 0.5);
        EXPECT_LE(best.confidence, 0.95 + 1e-12);
        EXPECT_EQ(a.sheetNormalKnown, 1);
        const double len = std::sqrt(a.sheetNormal[0] * a.sheetNormal[0] +
                                     a.sheetNormal[1] * a.sheetNormal[1] +
                                     a.sheetNormal[2] * a.sheetNormal[2]);
        EXPECT_NEAR(len, 1.0, 1e-9);
        for (size_t k = 1; k < a.thicknessCandidates.size(); ++k)
            EXPECT_NE(a.thicknessCandidates[k].evidence.find(kLater), std::string::npos);
        EXPECT_EQ(best.evidence.find(kLater), std::string::npos);
        EXPECT_TRUE(best.withheld.empty()) << best.withheld;
    }
}

TEST(SheetThickness, EvidenceSentences) {
    const MvAnalysis a = analyze_shape(fixtures::l_bracket());
    ASSERT_GE(a.thicknessCandidates.size(), 2u);
    // Legs 46 x 40 and 26 x 40 inside the bend; the bend's two cylinders
    // differ by the thickness.
    EXPECT_EQ(a.thicknessCandidates[0].evidence,
              "2 parallele Flächenpaare mit entgegengesetzter Normale, überdeckte Fläche 2880.00 "
              "mm2, 1 koaxiale Zylinderpaare mit derselben Radiendifferenz");
    const MvThicknessCandidate& second = a.thicknessCandidates[1];
    EXPECT_NEAR(second.value, 40.0, 1e-6);  // the two end faces of the extrusion
    EXPECT_EQ(second.evidence,
              "1 parallele Flächenpaare mit entgegengesetzter Normale, überdeckte Fläche " +
                  two_decimals(second.area) +
                  " mm2, keine koaxiale Biegerundung mit dieser Differenz" + kLater +
                  ", dicker als der Körper an seiner schmalsten Stelle (30.0" +
                  second.evidence.substr(second.evidence.size() - 5));
    EXPECT_EQ(second.evidence.substr(second.evidence.size() - 4), " mm)");
    // 40 mm apart, while the bracket is 30 mm deep (its box holds the mesh's
    // deflection and the tolerances besides): no sheet of it can be that thick.
    EXPECT_EQ(second.withheld.rfind(
                  "the thickness 40.000 mm is larger than the body's smallest extent of 30.0", 0),
              0u)
        << second.withheld;
    EXPECT_LT(second.confidence, 0.5);
    // The sheet normal lies across the first leg.
    EXPECT_NEAR(std::abs(a.sheetNormal[1]), 1.0, 1e-9);
}

struct RealThickness {
    const char* file;
    double t;
};

void PrintTo(const RealThickness& c, std::ostream* os) { *os << c.file; }

class SheetThicknessOfRealPart : public ::testing::TestWithParam<RealThickness> {};

TEST_P(SheetThicknessOfRealPart, IsTheSheet) {
    const RealThickness& c = GetParam();
    TEST_DATA_FILE(path, std::string("real/") + c.file);
    const MvAnalysis a = mv_analyze_step(path.c_str());
    ASSERT_EQ(a.ok, 1) << a.error;
    ASSERT_EQ(a.selectedThickness, 0);
    const MvThicknessCandidate& best = a.thicknessCandidates[0];
    EXPECT_NEAR(best.value, c.t, 0.01);
    EXPECT_GE(best.confidence, 0.9);
    EXPECT_GE(best.cylinderPairs, 1);
    EXPECT_EQ(a.sheetNormalKnown, 1);
}

INSTANTIATE_TEST_SUITE_P(
    RealParts, SheetThicknessOfRealPart,
    ::testing::Values(RealThickness{"MMP.03.00.00.003_Motor_bracket.STEP", 2.0},
                      RealThickness{"MMP.05.00.00.001_Support.STEP", 1.2}),
    test_data::CaseNameOfFile());

// A part of sheet thinner than the lower bound on pairs (a U-channel of
// 0.1 mm sheet, 20 wide with walls 10 high; the real support scaled to its
// tenth, 0.12 mm) has no pair of its own skins, but its walls face away from
// each other farther apart than the body is thin anywhere: such a
// separation is no thickness the body can hold and is never trusted, however
// the part lies. A channel of 0.2 mm sheet keeps its thickness.
TEST(SheetThickness, SeparationTheBodyCannotHoldIsNotTrusted) {
    struct Case {
        std::string name;
        std::function<TopoDS_Shape()> make;
        bool trusted;
        double t;  // of a trusted part
    };
    std::vector<Case> cases = {
        {"0.1 mm channel", [] { return fixtures::u_channel(0.1, 0.1, 20.0, 10.0, 40.0); }, false, 0},
        {"0.1 mm channel, tilted",
         [] { return fixtures::moved(fixtures::u_channel(0.1, 0.1, 20.0, 10.0, 40.0), fixtures::tilted_motion()); },
         false, 0},
        {"0.2 mm channel", [] { return fixtures::u_channel(0.2, 0.2, 20.0, 10.0, 40.0); }, true, 0.2},
    };
    const std::string support = test_data::path("real/MMP.05.00.00.001_Support.STEP");
    if (test_data::missing(support).empty()) {
        cases.push_back({"support at a tenth", [&] {
                             const MvStepRead in = mv_read_step(support.c_str());
                             gp_Trsf tenth;
                             tenth.SetScale(gp_Pnt(0, 0, 0), 0.1);
                             return fixtures::moved(in.shape, tenth);
                         },
                         false, 0});
    }
    fixtures::TempDir dir;
    const std::string path = dir.file("part.step");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::write_step(c.make(), path));
        const MvAnalysis a = mv_analyze_step(path.c_str());
        ASSERT_EQ(a.ok, 1) << a.error;
        ASSERT_EQ(a.selectedThickness, 0);
        const MvThicknessCandidate& best = a.thicknessCandidates[0];
        const morvane::MvFlatBuild b = morvane::mv_make_flat_pattern(path.c_str(), 0.5, morvane::GEOMETRY);
        EXPECT_EQ(b.graph.thicknessKnown, c.trusted) << best.value;
        if (c.trusted) {
            EXPECT_NEAR(best.value, c.t, 1e-6);
            EXPECT_TRUE(best.withheld.empty()) << best.withheld;
            EXPECT_FALSE(b.flat.contours.empty()) << b.flat.note;
            continue;
        }
        EXPECT_LT(best.confidence, 0.5);
        EXPECT_NE(best.withheld.find(" mm is larger than the body's smallest extent of "),
                  std::string::npos)
            << best.withheld;
        EXPECT_NE(best.evidence.find(", dicker als der Körper an seiner schmalsten Stelle ("),
                  std::string::npos)
            << best.evidence;
        EXPECT_EQ(b.flat.note, "flat pattern withheld because " + best.withheld);
        EXPECT_TRUE(b.flat.contours.empty());
    }
}

// Opposed faces count from 0.2 to 40 mm apart, both limits included.
TEST(SheetThickness, SeparationLimits) {
    struct Case {
        double dz;
        bool accepted;
    };
    for (const Case& c : {Case{0.2, true}, Case{0.15, false}, Case{40.0, true}, Case{40.5, false}}) {
        SCOPED_TRACE(c.dz);
        const MvAnalysis a = analyze_shape(slabs({Slab{50, 50, c.dz}}));
        if (c.accepted) {
            ASSERT_EQ(a.thicknessCandidates.size(), 1u);
            const MvThicknessCandidate& best = a.thicknessCandidates[0];
            EXPECT_NEAR(best.value, c.dz, 1e-9);
            EXPECT_EQ(best.pairs, 1);
            EXPECT_NEAR(best.area, 2500.0, 1e-6);
            EXPECT_NEAR(best.confidence, 0.85, 1e-12);
            EXPECT_EQ(best.evidence,
                      "1 parallele Flächenpaare mit entgegengesetzter Normale, überdeckte Fläche "
                      "2500.00 mm2, keine koaxiale Biegerundung mit dieser Differenz");
            EXPECT_EQ(a.selectedThickness, 0);
            EXPECT_EQ(a.sheetNormalKnown, 1);
            EXPECT_NEAR(std::abs(a.sheetNormal[2]), 1.0, 1e-12);
        } else {
            EXPECT_TRUE(a.thicknessCandidates.empty());
            EXPECT_EQ(a.selectedThickness, -1);
            EXPECT_EQ(a.sheetNormalKnown, 0);
            EXPECT_EQ(a.sheetNormal, (MvVec3{0, 0, 1}));
            EXPECT_TRUE(a.bends.empty());
        }
    }
}

// Clusters whose areas lie within 1 mm2 are ranked by their pair counts;
// a larger difference decides by itself.
TEST(SheetThickness, ClusterRankingByAreaThenPairs) {
    struct Case {
        double singleArea;  // the one 5 mm slab against two 3 mm slabs of 4100 mm2 together
        double leading;
    };
    for (const Case& c : {Case{4100.5, 3.0}, Case{4101.5, 5.0}, Case{4099.5, 3.0}}) {
        SCOPED_TRACE(c.singleArea);
        const MvAnalysis a = analyze_shape(
            slabs({Slab{41, 50, 3.0}, Slab{41, c.singleArea / 41.0, 5.0}, Slab{41, 50, 3.0}}));
        ASSERT_EQ(a.thicknessCandidates.size(), 2u);
        EXPECT_NEAR(a.thicknessCandidates[0].value, c.leading, 1e-9);
        EXPECT_EQ(a.thicknessCandidates[0].pairs, c.leading == 3.0 ? 2 : 1);
    }
}

// Twelve clusters whose areas form a chain of steps below 1 mm2: the ranking
// is no strict weak ordering, yet the candidates come out ordered by area,
// eight of them, and the total area still counts every cluster.
TEST(SheetThickness, ManyNearlyEqualClustersGiveEightCandidates) {
    std::vector<Slab> list;
    double total = 0.0;
    for (int k = 0; k < 12; ++k) {
        const double area = 2050.0 + 0.6 * k;
        total += area;
        list.push_back(Slab{41, area / 41.0, 1.0 + 0.5 * k});
    }
    const MvAnalysis a = analyze_shape(slabs(list));
    ASSERT_EQ(a.thicknessCandidates.size(), 8u);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const MvThicknessCandidate& c = a.thicknessCandidates[k];
        EXPECT_NEAR(c.value, 6.5 - 0.5 * k, 1e-9);
        EXPECT_NEAR(c.confidence, 0.45 + 0.4 * c.area / total, 1e-12);
        EXPECT_EQ(ends_with(c.evidence, kLater), k > 0);
    }
    EXPECT_NEAR(a.thicknessCandidates[0].area, 2056.6, 1e-6);
}

// A cluster's value is its pairs' area-weighted median: many small pairs a
// little off the sheet (shallow pockets, vents) do not move it, and pairs of
// equal weight still meet in the middle.
TEST(SheetThickness, ClusterValueFollowsTheArea) {
    struct Case {
        const char* name;
        std::vector<Slab> list;
        double value;
        int pairs;
    };
    std::vector<Slab> vented{Slab{50, 50, 1.6}};
    for (int k = 0; k < 12; ++k) vented.push_back(Slab{5, 5, 1.555});
    const Case cases[] = {
        {"1.00, 1.05, 1.10 of equal area", {Slab{50, 50, 1.0}, Slab{50, 50, 1.05}, Slab{50, 50, 1.1}}, 1.05, 3},
        {"two of equal area", {Slab{50, 50, 1.0}, Slab{50, 50, 1.06}}, 1.03, 2},
        {"sheet and twelve small pairs 1.555 apart", vented, 1.6, 13},
        {"small pair beyond the sheet", {Slab{50, 50, 1.0}, Slab{5, 5, 1.07}}, 1.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MvAnalysis a = analyze_shape(slabs(c.list));
        ASSERT_FALSE(a.thicknessCandidates.empty());
        EXPECT_NEAR(a.thicknessCandidates[0].value, c.value, 1e-9);
        EXPECT_EQ(a.thicknessCandidates[0].pairs, c.pairs);
    }
}

}  // namespace
