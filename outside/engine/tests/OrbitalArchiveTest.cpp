// psi4's formatted checkpoints turned into archives: read back by the
// graphics engine's reader, they give psi4's basis, orbitals and density
// (the reference points of tools/graphics, checked there against psi4's
// own cube files).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/ArchiveReader.h"
#include "graphics/CoreCharges.h"
#include "graphics/ExpTable.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/numerics/OrbitalKernels.h"
#include "kx/PropArchive.h"
#include "outside/engine/OrbitalArchive.h"

namespace {

// Ends in a slash, so a fixture's folder name is appended directly; the checkpoints come from a
// second root, OV_TEST_DATA_DIR, which needs its own slash.
const std::string kGraphicsData = std::string(OV_SOURCE_DIR) + "/graphics/numerics/tests/data/";

// A file that cannot be opened gives an empty string and no failure here; the caller's checks on
// the parsed result have to catch it.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The archive text read by the graphics engine, with the fixture's input.
std::unique_ptr<ArchiveMolecule> readArchive(const std::string& text, const std::string& fixture) {
    // The stream reads straight from the string's buffer, so text must outlive it; both are
    // finished before this function returns. Mode "r" never writes, which is what makes the
    // const_cast acceptable.
    std::FILE* archive = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::FILE* input = std::fopen((kGraphicsData + fixture + "/input").c_str(), "r");
    std::unique_ptr<ArchiveMolecule> m;
    int status = read_archive_streams("", archive, input, "input", &m);
    // EXPECT and not ASSERT: a function that returns a value cannot use ASSERT, and the streams
    // below must still be closed. A failed read can leave the result null, so callers test it
    // before use.
    EXPECT_EQ(status, kArchiveOk);
    if (archive) std::fclose(archive);
    if (input) std::fclose(input);
    return m;
}

// Runs the whole conversion: checkpoint text to fields, fields to archive, archive to text. The
// labels are filled in by hand between the last two steps.
std::string archiveFromCheckpoint(const std::string& name) {
    FchkFields fields;
    EXPECT_EQ(ReadFchk(slurp(std::string(OV_TEST_DATA_DIR) + "/" + name + ".fchk"), &fields), "");
    OrbitalArchive archive;
    std::string note;
    EXPECT_EQ(ArchiveFromFchk(fields, &archive, &note), "");
    // The note is where the conversion says why it left the orbitals out, as for the f shell
    // further down. It must be empty here, or the comparisons would have no orbitals to work on.
    EXPECT_EQ(note, "");
    archive.titleLine = "test";
    archive.descriptionLine = name;
    archive.method = "RHF";
    // Every name but h2o_631gs is labelled CC-PVDZ, so a new test parameter with another basis
    // needs its own case here.
    archive.basis = name == "h2o_631gs" ? "6-31G*" : "CC-PVDZ";
    archive.orbitalSetName = "psi4";
    return WriteOrbitalArchive(archive);
}

// One entry per point in x, y, z and in each column. The names still include the three
// coordinates, so names[i + 3] belongs to columns[i].
struct Reference {
    std::vector<float> x, y, z;
    std::vector<std::vector<double>> columns;  // after x y z
    std::vector<std::string> names;
};

Reference readPoints(const std::string& fixture) {
    Reference r;
    std::ifstream in(kGraphicsData + fixture + "/points.txt");
    std::string line;
    std::getline(in, line);
    std::istringstream head(line.substr(line.find("columns:") + 8));
    for (std::string w; head >> w;) r.names.push_back(w);
    // The subtraction is unsigned: the header must name at least the three coordinates.
    r.columns.resize(r.names.size() - 3);
    while (std::getline(in, line)) {
        std::istringstream row(line);
        double v[3];
        row >> v[0] >> v[1] >> v[2];
        r.x.push_back(float(v[0]));
        r.y.push_back(float(v[1]));
        r.z.push_back(float(v[2]));
        // Takes one value per column from each row, which keeps the columns as long as x, y and z.
        for (auto& c : r.columns) {
            double value;
            row >> value;
            c.push_back(value);
        }
    }
    return r;
}

class CheckpointArchive : public ::testing::TestWithParam<const char*> {
 protected:
    // Runs once before the first case of the suite, so both molecules share the one table.
    static void SetUpTestSuite() { init_exp_table(); }
};

// Both archives go through the same reader, so a difference between them comes from the conversion
// and not from the parsing.
TEST_P(CheckpointArchive, GivesPsi4sBasisOrbitalsAndDensity) {
    const std::string name = GetParam();
    std::unique_ptr<ArchiveMolecule> ours = readArchive(archiveFromCheckpoint(name), name);
    std::unique_ptr<ArchiveMolecule> fixture = readArchive(slurp(kGraphicsData + name + "/archive"), name);
    ASSERT_TRUE(ours && fixture);
    ASSERT_EQ(ours->basisCount, fixture->basisCount);
    ASSERT_EQ(ours->shellCount, fixture->shellCount);
    // The equal shell counts asserted above keep this loop inside the fixture's shells as well.
    for (int s = 0; s < ours->shellCount; ++s) {
        EXPECT_EQ(ours->shells[s].type, fixture->shells[s].type) << s;
        EXPECT_EQ(ours->shells[s].variant, fixture->shells[s].variant) << s;
    }
    for (int p = 0; p < ours->primitiveCount; ++p) {
        EXPECT_FLOAT_EQ(ours->exponents[p], fixture->exponents[p]);
        // Pointers to members walk the s, p and d coefficients in turn. The tolerance is relative
        // with a small floor, so that a zero coefficient can still match: 0.5 may differ by
        // 1.001e-6, 0 by 1e-9.
        for (float PrimitiveRow::*c : {&PrimitiveRow::s, &PrimitiveRow::p, &PrimitiveRow::d})
            EXPECT_NEAR(ours->coefficients[p].*c, fixture->coefficients[p].*c, 2e-6 * std::fabs(fixture->coefficients[p].*c) + 1e-9) << p;
    }
    // Orbitals equal up to their sign, occupied ones to the checkpoint's eight digits.
    const int nbf = ours->basisCount;
    // An orbital's overall sign is arbitrary. Coefficients 0.3 and -0.3 give 0.6 for same and 0
    // for flipped; the smaller is taken only after the whole orbital, so one sign must fit all its
    // coefficients.
    for (int m = 0; m < ours->alphaOccupied; ++m) {
        double same = 0, flipped = 0;
        for (int k = 0; k < nbf; ++k) {
            same = std::max(same, double(std::fabs(ours->alphaMO[m * nbf + k] - fixture->alphaMO[m * nbf + k])));
            flipped = std::max(flipped, double(std::fabs(ours->alphaMO[m * nbf + k] + fixture->alphaMO[m * nbf + k])));
        }
        EXPECT_LT(std::min(same, flipped), 2e-6) << "orbital " << m + 1;
    }

    // The density and the HOMO at the reference points.
    Reference ref = readPoints(name);
    const int n = int(ref.x.size());
    const DensityMatrix* total = ours->densities.front().get();
    ASSERT_EQ(total->name, "total");
    std::vector<float> rho(n, 0.0f), homo(n, 0.0f), work(size_t(nbf) * kBatchSize), flags(kBatchSize);
    // Orbitals are numbered from 1 here, so the count of occupied ones is also the number of the
    // HOMO. The kernels take their scalars by address, hence the named variables.
    int unused = 0, core = 0, diagonal = 0, orbital = ours->alphaOccupied, points = n;
    density_kernel(ours.get(), ours->coordinates.data(), &points, ref.x.data(), ref.y.data(), ref.z.data(), rho.data(),
                   &nbf, total->values.data(), ours->shells.data(), ours->exponents.data(), ours->coefficients.data(),
                   ours->atomShells.data(), &core, &unused, core_radius_sq_table, ours->atomicNumber.data(),
                   flags.data(), work.data(), &diagonal);
    mo_kernel(ours.get(), ours->coordinates.data(), &points, ref.x.data(), ref.y.data(), ref.z.data(), homo.data(), &nbf,
              &orbital, ours->alphaMO.data(), ours->shells.data(), ours->exponents.data(), ours->coefficients.data(),
              ours->atomShells.data(), work.data());
    const std::string homoColumn = "alpha" + std::to_string(orbital);
    // The search skips the coordinates. A missing name stops it at the end of the list, where the
    // assertion below fails before columns is indexed.
    size_t column = 0;
    while (column + 3 < ref.names.size() && ref.names[column + 3] != homoColumn) ++column;
    ASSERT_LT(column + 3, ref.names.size()) << homoColumn;
    for (int i = 0; i < n; ++i) {
        // The first column after the coordinates is the density. Its tolerance is absolute up to 1
        // and relative above: 2e-4 at a density of 0.5, but 0.01 at 50.
        const double want = ref.columns[0][i];
        ASSERT_NEAR(rho[i], want, 2e-4 * std::max(1.0, std::fabs(want))) << i;
        // Magnitudes are compared because the two orbitals may differ in sign.
        ASSERT_NEAR(std::fabs(homo[i]), std::fabs(ref.columns[column][i]), 2e-4) << i;
    }
}

// Each value names both a checkpoint file and a fixture folder, so a new molecule needs the two of
// them.
INSTANTIATE_TEST_SUITE_P(Psi4, CheckpointArchive, ::testing::Values("h2o_631gs", "ch2o_ccpvdz"));

TEST(OrbitalArchive, SphericalAndCartesianDShellsKeepTheirSlots) {
    // The shells differ only in the spherical flag: six cartesian products of degree two against
    // 2l + 1 = 5 spherical functions.
    ArchiveShell cartesian{2, false, 0, {0.8}, {1.0}}, spherical{2, true, 0, {0.8}, {1.0}};
    EXPECT_EQ(ArchiveShellSlots(cartesian), 6);
    EXPECT_EQ(ArchiveShellSlots(spherical), 5);
    // One primitive: the norm of x^2 exp(-a r^2) is 1.
    const double a = 0.8, c = NormalisedContraction(2, {a}, {1.0})[0];
    // The integral of x^4 exp(-2a r^2) is 3 / (4a)^2 times (pi / 2a)^1.5. For a = 0.8 that is
    // about 0.806, so c must come out near 1.114.
    EXPECT_NEAR(c * c * 3.0 * std::pow(3.14159265358979 / (2 * a), 1.5) / std::pow(4 * a, 2), 1.0, 1e-12);
}

TEST(OrbitalArchive, WithoutOrbitalsItHoldsGeometryAndEnergyOnly) {
    OrbitalArchive a;
    a.titleLine = "t";
    a.descriptionLine = "d";
    a.method = "AM1";
    a.basis = "AM1";
    a.atomicNumbers = {1, 1};
    a.coordinates = {0, 0, 0, 0, 0, 1.4};
    a.energyKnown = true;
    a.energies[0] = -12.5;
    // The whole text is compared, so column widths and digits count too. The second energy, never
    // set above, is written as zero.
    EXPECT_EQ(WriteOrbitalArchive(a),
              "t\nd\n   2   0   0   0   0   1   0   0 AM1 AM1\nGEOMETRY\n"
              "  1       0.0000000000       0.0000000000       0.0000000000\n"
              "  1       0.0000000000       0.0000000000       1.4000000000\n"
              "ENERGY\n    -12.500000000000       0.000000000000\n");
}

TEST(Fchk, ReadsFieldsWithBoundsAndRefusesDamage) {
    FchkFields f;
    const std::string head = "title\nSP RHF\n";
    // A scalar stands on its own header line; an array gives its count after N= and its values on
    // the lines that follow.
    EXPECT_EQ(ReadFchk(head + "Total Energy                               R     -7.6010504988e+01\n"
                              "Atomic numbers                             I   N=           3\n"
                              "           8           1           1\n",
                       &f),
              "");
    // A scalar is kept as a vector of one element, and integer fields are held as doubles too.
    EXPECT_DOUBLE_EQ(f["Total Energy"][0], -76.010504988);
    EXPECT_EQ(f["Atomic numbers"], (std::vector<double>{8, 1, 1}));
    EXPECT_EQ(ReadFchk(head + "Atomic numbers                             I   N=           3\n           8\n", &f),
              "The field \"Atomic numbers\" is cut short.");
    // No values follow this count, yet the answer is "too long" and not "cut short": the size is
    // judged before the values are looked for.
    EXPECT_EQ(ReadFchk(head + "Alpha MO coefficients                      R   N= 99999999999\n", &f),
              "The field \"Alpha MO coefficients\" is too long.");
    OrbitalArchive a;
    std::string note;
    EXPECT_EQ(ArchiveFromFchk(FchkFields{}, &a, &note), "It holds no atoms.");
    // One f shell (type 3) with its ten cartesian functions and one orbital of ten coefficients.
    // The sizes agree, so the shell type is the reason for the result.
    FchkFields fShell = {{"Atomic numbers", {1}}, {"Current cartesian coordinates", {0, 0, 0}},
                         {"Shell types", {3}}, {"Number of primitives per shell", {1}}, {"Shell to atom map", {1}},
                         {"Number of basis functions", {10}}, {"Alpha Orbital Energies", {-0.5}},
                         {"Primitive exponents", {1}}, {"Contraction coefficients", {1}},
                         {"Alpha MO coefficients", std::vector<double>(10, 0.1)}};
    // An unsupported basis is not an error: the conversion succeeds, explains itself in the note
    // and leaves the shells empty.
    EXPECT_EQ(ArchiveFromFchk(fShell, &a, &note), "");
    EXPECT_EQ(note, "the basis has functions beyond d");
    EXPECT_TRUE(a.shells.empty());
}

}  // namespace

// The molecule's orbital-energy properties from psi4's checkpoint equal
// psi4's own orbital energies of the same run.
TEST(OrbitalEnergies, FromACheckpointMatchPsi4sOwn) {
    std::vector<double> reference;
    int occupied = 0;
    std::istringstream lines(slurp(std::string(OV_TEST_DATA_DIR) + "/h2o_631gs_orbitals.txt"));
    // Reads keyword and value pairs; a line with any other keyword is skipped to its end.
    for (std::string key; lines >> key;) {
        if (key == "OCCUPIED") lines >> occupied;
        else if (key == "ENERGY") reference.push_back(0), lines >> reference.back();
        else std::getline(lines, key);
    }
    // These are assertions because the fixed indices below rely on them: with 5 of 19 orbitals
    // filled, reference[4] is the HOMO and reference[5] the LUMO.
    ASSERT_EQ(occupied, 5);
    ASSERT_EQ(reference.size(), 19u);

    FchkFields fields;
    ASSERT_EQ(ReadFchk(slurp(std::string(OV_TEST_DATA_DIR) + "/h2o_631gs.fchk"), &fields), "");
    PropDict dict;
    AddFchkOrbitalEnergies(fields, &dict);
    EXPECT_NEAR(propDGetDouble("E_HOMO", 1, 1, 1, &dict), reference[4], 1e-8);
    EXPECT_NEAR(propDGetDouble("E_LUMO", 1, 1, 1, &dict), reference[5], 1e-8);
    EXPECT_EQ(propDGetDouble("HOMO_N", 1, 1, 1, &dict), 5.0);
    int text = 0, width = 0, kind = 0;
    ASSERT_EQ(propGetCount("MO_ENERGY", &text, &width, &kind, &dict), 19);
    // Property rows count from 1, the reference vector from 0.
    for (int row = 1; row <= 19; ++row)
        EXPECT_NEAR(propDGetDouble("MO_ENERGY", row, 1, 1, &dict), reference[size_t(row) - 1], 1e-8) << row;
    EXPECT_EQ(findProp("E_HOMO_BETA", &dict), nullptr) << "a restricted run has one set";
    deletePropDict(&dict);

    // A count that does not fit the orbitals gives nothing; all filled
    // gives a HOMO and no LUMO.
    const std::vector<double> two = {-0.5, -0.2};
    struct Case {
        int occupied;
        bool homo, lumo;
    };
    // With two orbitals, counts 0 and 3 are out of range; 2 makes -0.2 the HOMO with nothing above
    // it; 1 makes -0.5 the HOMO and -0.2 the LUMO.
    for (const Case& c : {Case{0, false, false}, Case{3, false, false}, Case{2, true, false}, Case{1, true, true}}) {
        AddOrbitalEnergies(two, c.occupied, "_BETA", &dict);
        EXPECT_EQ(findProp("E_HOMO_BETA", &dict) != nullptr, c.homo) << c.occupied;
        EXPECT_EQ(findProp("E_LUMO_BETA", &dict) != nullptr, c.lumo) << c.occupied;
        // Emptied after each case, so that a property set by one cannot satisfy or spoil the
        // checks of the next.
        deletePropDict(&dict);
    }
}
