// The MMFF94 term rule tables read from the parameter file's BOND, BNDK,
// CHG, ANG, STBN, DFSB, OOP and TOR sections, with their bucket index
// tables and lookups. Read once per program run (while the file's load
// state is at most 1) and kept until freeFmerckb2/3/4. Internal to the
// MMFF94 set-up (MmffBonds, MmffAngles, MmffTorsions).
#pragma once

#include <cstdint>

struct MerckParamFile;

struct MmffBondRule {
    int32_t bt, t1, t2;
    double kb, r0;
};
struct MmffBndkRule {
    int32_t z1, z2;
    double r0, kb;
};
struct MmffChgRule {
    int32_t bt, t1, t2;
    double bci;
};
// ANG (ka, theta0) and STBN (kbaIJK, kbaKJI) rules share the layout.
struct MmffAngleRule {
    int32_t at, i, j, k;
    double a, b;
};
struct MmffDfsbRule {
    int32_t ri, rj, rk;
    double a, b;
};
// OOP and TOR rules keep the MMFF94 value and the MMFF94s value (a C94S
// line that repeats the rule before), so that the loaded tables serve jobs
// of either variant.
struct MmffOopRule {
    int32_t i, j, k, l;
    double koop, koopS;
};
struct MmffTorRule {
    int32_t tt, t1, t2, t3, t4;
    double v[3], vS[3];
};

// Rules of all sections of one name in file order; per section its range
// and bucket index table (absolute rule positions, -1 empty).
template <class Rule>
struct MmffRuleTable {
    Rule* rules = nullptr;
    int32_t count = 0;
    int32_t sections = 0;
    int32_t sectionEnd[4] = {0, 0, 0, 0};
    int32_t* index[4] = {nullptr, nullptr, nullptr, nullptr};
};

// One solvation entry: a type (negative: minus an atomic number), a symbol
// ("*" any) and ten parameters (the tenth always 0).
struct MmffSolvRule {
    int32_t type;
    char symbol[8];
    double p[10];
};

struct MmffStretchTables {
    MmffRuleTable<MmffBondRule> bond;
    MmffRuleTable<MmffChgRule> chg;
    MmffBndkRule* bndk = nullptr;
    int32_t bndkCount = 0;
    MmffSolvRule* solv = nullptr;
    int32_t solvCount = 0;
    int32_t solvModel = 0;   // the solvation model the entries were read for (0 none)
    bool loaded = false;
};
struct MmffAngleTables {
    MmffRuleTable<MmffAngleRule> ang;
    MmffRuleTable<MmffAngleRule> stbn;
    MmffDfsbRule* dfsb = nullptr;
    int32_t dfsbCount = 0;
    MmffRuleTable<MmffOopRule> oop;  // index: per centre type, the last rule of that centre
    bool loaded = false;
};
struct MmffTorsionTables {
    MmffRuleTable<MmffTorRule> tor;
    bool loaded = false;
};

extern MmffStretchTables gMmffStretch;
extern MmffAngleTables gMmffAngles;
extern MmffTorsionTables gMmffTorsions;

// Readers: 0, 6 (parse or order error; message with the line quoted) or
// 12 (memory). On failure the tables of that stage are released again.
// solventModel: 0 none, 1 SASA_FG, 2 and 3 the SASA_CT models (the file's
// solvent section was indexed for it).
int readMmffStretchTables(MerckParamFile* file, int printLevel, int solventModel = 0);
int readMmffAngleTables(MerckParamFile* file, int printLevel);
int readMmffTorsionTables(MerckParamFile* file, int printLevel);

// Buckets (-1 for a type outside 1..MM_mxTypes).
int mmffBondBucket(int t1, int t2);
int mmffAngleBucket(int i, int j);
int mmffTorsionBucket(int t2, int t3);

// Lookups: the rule's position, or -1.
// BOND/CHG by bond-type index bt (negative: special link) and two types.
int findBondRule(int bt, int t1, int t2);
int findChgRule(int bt, int t1, int t2);
// BNDK by atomic numbers, either order.
int findBndkRule(int z1, int z2);
// ANG: i and k are ordered here.
int findAngleRule(int at, int i, int j, int k);
// STBN as stored: (sbt, i, j, k) exactly, sbt -1 matching any.
int findStbnRule(int sbt, int i, int j, int k);
int findDfsbRule(int ri, int rj, int rk);
// TOR, read in the direction whose second type is the smaller middle type
// (equal middle types: the smaller end type first).
int findTorsionRule(int tt, int t1, int t2, int t3, int t4);

void freeFmerckb2();
void freeFmerckb3();
void freeFmerckb4();
