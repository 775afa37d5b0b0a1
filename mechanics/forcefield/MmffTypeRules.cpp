// The built-in MMFF94 rule rows, and their parser into TypeTemplates.
#include "mechanics/forcefield/MmffTypeRules.h"

#include "mechanics/forcefield/MmffRuleIndex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

// Working copies of the rule rows, which can be changed at run time; resetMmffTypeTables fills
// them from the constant rows below. Each array must have at least as many rows as its built-in
// list, since the copy loop goes by the length of that list: 284 for genTypeMap.
TypeTemplate genTypeMap[kGenTypeMapRows];
TypeTemplate hTypeMap[kHTypeMapRows];
TypeTemplate hoTypeMap[kHoTypeMapRows];
TypeTemplate LigMap[kLigMapRows];
// Has no built-in rows. After a reset its first row holds the table-end mark, so the table counts
// as empty.
TypeTemplate xTypeMap[kXTypeMapRows];
// These sizes equal the lengths of the built-in lists exactly, end rows included. A row added to a
// list needs the size raised here and in the matching declaration, or the reset writes past the
// array.
TypeTemplate st1[5], st2[15], st3[11], st4[4], st5[13], st6[3], st7[18], st8[13], st9[6];
TypeTemplate stCrings[7];
// Single targets without an end row: take element 0 directly, as a scan for an end mark would run
// off the array.
TypeTemplate O2CM[1], NNeN[1], NCNp[1], CNNp[1], NGDp[1], CGDp[1];
// Needs room for the 64 built-in rules plus the row that marks the end.
AromTypeRule aromD[kAromDRows];

namespace {

// Source form of an aromatic rule. It leaves out the target's priority, which resetAromRules works
// out from the ring size.
struct AromRuleRow {
    const char* pattern;
    const char* symbol;
    // The rows fill these by position, so the order must not change. For example, 65, 7, 5, 2, 1,
    // 0, 0 reads as type 65, element 7, ring size 5, position 2, cationic 1, and neither anionic
    // nor special.
    int type, element, ringSize, position, cationic, anionic, special;
};

// ---------------------------------------------------------------------------
// Built-in rows. One row per line in table order: symbol, type, element,
// total, bond-class lists, priority. Six rows carry corrections of the
// published tables, marked on their lines: as published they could never
// match (their total differs from the sum of their class counts).
const RuleRow kGenTypeMapBuiltin[] = {
    {"****", 0, 0, 0, "", 0},  // 0
    {"CR", 1, 6, 4, "sig 4: 0 0 0 0", 0},  // 1
    {"CHR3", 1, 6, 4, "sig 4: 1 NONH NONH NONH", 0},  // 2
    {"CH2R", 1, 6, 4, "sig 4: 1 1 NONH NONH", 0},  // 3
    {"CH3R", 1, 6, 4, "sig 4: 1 1 1 NONH", 0},  // 4
    {"CH4", 1, 6, 4, "sig 4: 1 1 1 1", 0},  // 5
    {"C=C", 2, 6, 3, "sig 2: 0 0; dbl 1: 6", 0},  // 6
    {"CBx", 37, 6, 3, "sig 1: 0; aro 2: 0 0", 0},  // 7
    {"CBx", 37, 6, 3, "aro 3: 0 0 0", 0},  // 8
    {"CBxC", 37, 6, 3, "sig 1: 0; aro 2: 6 6", 0},  // 9
    {"CBxC", 37, 6, 3, "aro 3: 6 6 0", 0},  // 10
    {"CBxN", 37, 6, 3, "aro 3: 6 7 0", 0},  // 11
    {"CB2", 37, 6, 3, "aro 3: 6 6 6", 0},  // 12
    {"CSP2", 2, 6, 3, "sig 2: 0 0; dbl 1: 0", 0},  // 13
    {"C=O", 3, 6, 3, "sig 2: 0 0; dbl 1: 8", 0},  // 14
    {"C=N", 3, 6, 3, "sig 2: 0 0; dbl 1: 7", 0},  // 15
    {"CGD", 3, 6, 3, "sig 2: 7 7; dbl 1: 7", 0},  // 16
    {"C=OR", 3, 6, 3, "sig 2: 1 0; dbl 1: 8", 0},  // 17
    {"C=OR", 3, 6, 3, "sig 2: 6 6; dbl 1: 8", 0},  // 18
    {"C=ON", 3, 6, 3, "sig 2: 7 0; dbl 1: 8", 0},  // 19
    {"CONN", 3, 6, 3, "sig 2: 7 7; dbl 1: 8", 0},  // 20
    {"COO", 3, 6, 3, "sig 2: 8 0; dbl 1: 8", 0},  // 21
    {"COON", 3, 6, 3, "sig 2: 8 7; dbl 1: 8", 0},  // 22
    {"COOO", 3, 6, 3, "sig 2: 8 8; dbl 1: 8", 0},  // 23
    {"C=OS", 3, 6, 3, "sig 2: 16 0; dbl 1: 8", 0},  // 24
    {"C=S", 3, 6, 3, "sig 2: 0 0; dbl 1: 16", 0},  // 25
    {"C=SN", 3, 6, 3, "sig 2: 7 0; dbl 1: 16", 0},  // 26
    {"CSO2", 3, 6, 3, "sig 2: 0 0; dbl 1: 16", 0},  // 27
    {"CSS", 3, 6, 3, "sig 2: 16 0; dbl 1: 16", 0},  // 28
    {"C=P", 3, 6, 3, "sig 2: 0 0; dbl 1: 15", 0},  // 29
    {"CSP", 4, 6, 2, "sig 1: 0; tri 1: 0", 0},  // 30
    {"=C=", 4, 6, 2, "dbl 2: 0 0", 0},  // 31
    {"CO2M", 41, 6, 3, "sig 1: 0; aro 2: 8 8", 0},  // 32
    {"CO2M", 41, 6, 3, "sig 1: 0; dbl 2: 8 8", 0},  // 33
    {"CS2M", 41, 6, 3, "sig 1: 0; dbl 2: 16 16", 0},  // 34
    {"CS2M", 41, 6, 3, "sig 1: 0; aro 2: 16 8", 0},  // 35
    {"CS2M", 41, 6, 3, "sig 1: 0; aro 2: 16 16", 0},  // 36
    {"CS2M", 41, 6, 3, "sig 1: 0; dbl 2: 8 16", 0},  // 37
    {"CO2M", 41, 6, 3, "aro 3: 8 8 0", 0},  // 38
    {"CO2M", 41, 6, 3, "aro 3: 8 16 0", 0},  // 39
    {"CNN+", 57, 6, 3, "sig 1: 0; aro 2: 7 7", 0},  // 40
    {"CNN+", 57, 6, 3, "aro 3: 7 7 7", 0},  // 41
    {"C%", 60, 6, 1, "tri 1: 7", 0},  // 42
    {"CIM+", 80, -500, 0, "", 0},  // 43
    {"CB", 37, -500, 0, "", 0},  // 44
    {"C5", 78, -500, 0, "", 0},  // 45
    {"-O-", 6, 8, 2, "sig 2: 0 0", 0},  // 46
    {"OR", 6, 8, 2, "sig 2: 6 0", 0},  // 47
    {"ON", 6, 8, 2, "sig 2: 7 0", 0},  // 48
    {"-OS", 6, 8, 2, "sig 2: 16 0", 0},  // 49
    {"-OP", 6, 8, 2, "sig 2: 15 0", 0},  // 50
    {"O=", 7, 8, 1, "dbl 1: 0", 0},  // 51
    {"O=C", 7, 8, 1, "dbl 1: 6", 0},  // 52
    {"O=N", 7, 8, 1, "dbl 1: 7", 0},  // 53
    {"O=S", 7, 8, 1, "dbl 1: 16", 0},  // 54
    {"O-", 32, 8, 1, "sig 1: NONH", 0},  // 55
    {"O-", 32, 8, 1, "aro 1: 0", 0},  // 56
    {"ONX", 32, 8, 1, "sig 1: 7", 0},  // 57
    {"O-S", 32, 8, 1, "sig 1: 16", 0},  // 58
    {"O-S", 32, 8, 1, "aro 1: 16", 0},  // 59
    {"OP", 32, 8, 1, "sig 1: 15", 0},  // 60
    {"OP", 32, 8, 1, "dbl 1: 15", 0},  // 61
    {"OP", 32, 8, 1, "aro 1: 15", 0},  // 62
    {"OCl", 32, 8, 1, "sig 1: 17", 0},  // 63
    {"OCl", 32, 8, 1, "aro 1: 17", 0},  // 64
    {"OM", 35, 8, 1, "sig 1: 6", 0},  // 65
    {"OH-", 35, 8, 1, "sig 1: 1", 0},  // 66
    {"O+", 49, 8, 3, "sig 3: 0 0 0", 0},  // 67
    {"O=+", 51, 8, 2, "sig 1: 0; dbl 1: NONH", 0},  // 68
    {"OH2", 70, 8, 2, "sig 2: 1 1", 0},  // 69
    {"OFUR", 59, 8, 2, "aro 2: NONH NONH", 0},  // 70
    {"OFUR", 59, -500, 0, "", 0},  // 71
    {"NR", 8, 7, 3, "sig 3: 0 0 0", 0},  // 72
    {"NH3", 8, 7, 3, "sig 3: 1 1 1", 0},  // 73
    {"NR", 8, 7, 3, "sig 3: 1 1 NONH", 0},  // 74
    {"NR2", 8, 7, 3, "sig 3: 1 NONH NONH", 0},  // 75
    {"NR3", 8, 7, 3, "sig 3: NONH NONH NONH", 0},  // 76
    {"NR3", 8, 7, 3, "sig 1: 0; aro 2: 0 0", 0},  // 77
    {"N=C", 9, 7, 2, "sig 1: 0; dbl 1: 6", 0},  // 78
    {"N=N", 9, 7, 2, "sig 1: 0; dbl 1: 7", 0},  // 79
    {"N=S", 9, 7, 2, "sig 1: 0; dbl 1: 16", 0},  // 80
    {"NR+", 34, 7, 4, "sig 4: 0 0 0 0", 0},  // 81
    {"NR+", 34, 7, 4, "sig 3: 0 0 0; dbl 1: 7", 0},  // 82
    {"NSP", 42, 7, 1, "tri 1: 0", 0},  // 83
    {"NO2", 45, 7, 3, "sig 1: 0; aro 2: 8 8", 0},  // 84
    {"NO2", 45, 7, 3, "sig 1: 0; dbl 2: 8 8", 0},  // 85
    {"NO2", 45, 7, 3, "sig 2: 8 0; dbl 1: 8", 0},  // 86
    {"NO3", 45, 7, 3, "sig 1: 8; aro 2: 8 8", 0},  // 87
    {"N=O", 46, 7, 2, "sig 1: 0; dbl 1: 8", 0},  // 88
    {"NAZT", 47, 7, 1, "dbl 1: 7", 0},  // 89
    {"NAZT", 47, 7, 1, "aro 1: 7", 0},  // 90
    {"=N=", 53, 7, 2, "dbl 2: 7 0", 0},  // 91
    {"=N=", 53, 7, 2, "dbl 1: 0; tri 1: 7", 0},  // 92
    {"N+=C", 54, 7, 3, "sig 2: 0 0; dbl 1: 6", 0},  // 93
    {"N+=C", 54, 7, 3, "sig 2: 6 0; dbl 1: 6", 0},  // 94
    {"N+=C", 54, 7, 3, "sig 2: 0 0; aro 1: 6", 0},  // 95
    {"N+=C", 54, 7, 3, "sig 1: 0; aro 2: 6 0", 0},  // 96
    {"N+=C", 54, 7, 3, "sig 1: 0; aro 2: 6 6", 0},  // 97
    {"N2OX", 67, 7, 3, "sig 1: 0; dbl 2: 8 6", 0},  // 98
    {"N+=N", 54, 7, 3, "sig 2: 0 0; dbl 1: 7", 0},  // 99
    {"NM", 62, 7, 2, "sig 2: 0 0", 0},  // 100
    {"NPYD", 38, 7, 2, "aro 2: 0 0", 0},  // 101
    {"NPD+", 58, -500, 0, "", 0},  // 102
    {"N5A", 65, -500, 0, "", 0},  // 103
    {"N5B", 66, -500, 0, "", 0},  // 104
    {"N5M", 76, -500, 0, "", 0},  // 105
    {"N5", 79, -500, 0, "", 0},  // 106
    {"NIM+", 81, -500, 0, "", 0},  // 107
    {"N5A+", 81, -500, 0, "", 0},  // 108
    {"N5B+", 81, -500, 0, "", 0},  // 109
    {"N5+", 81, -500, 0, "", 0},  // 110
    {"N5AX", 82, -500, 0, "", 0},  // 111
    {"N5BX", 82, -500, 0, "", 0},  // 112
    {"N5OX", 82, -500, 0, "", 0},  // 113
    {"S", 15, 16, 2, "sig 2: 0 0", 0},  // 114
    {"S", 15, 16, 2, "sig 2: NONH NONH", 0},  // 115
    {"S=C", 16, 16, 1, "dbl 1: 6", 0},  // 116
    {"S=O", 17, 16, 3, "sig 2: 0 0; dbl 1: 8", 0},  // 117
    {">S=N", 17, 16, 3, "sig 2: 0 0; dbl 1: 7", 0},  // 118
    {"SO2", 18, 16, 4, "sig 2: 0 0; dbl 2: 8 8", 0},  // 119
    {"SO3", 18, 16, 4, "sig 2: 8 0; dbl 2: 8 8", 0},  // 120
    {"SO3", 18, 16, 4, "sig 3: 8 8 0; dbl 1: 8", 0},  // 121
    {"SO3", 18, 16, 4, "sig 4: 8 8 8 0", 0},  // 122 (total corrected from 3)
    {"SO3", 18, 16, 4, "sig 1: 0; aro 3: 8 8 8", 0},  // 123
    {"SO4", 18, 16, 4, "sig 2: 8 8; dbl 2: 8 8", 0},  // 124
    {"=SO2", 18, 16, 3, "dbl 3: 8 8 6", 0},  // 125
    {"SNO", 18, 16, 4, "sig 2: 0 0; dbl 2: 8 7", 0},  // 126
    {"SM", 72, 16, 1, "sig 1: 0", 0},  // 127
    {"S-P", 72, 16, 1, "sig 1: 15", 0},  // 128
    {"S=P", 72, 16, 1, "dbl 1: 15", 0},  // 129
    {"SSOM", 73, 16, 3, "sig 1: 0; dbl 2: 8 16", 0},  // 130
    {"SO2M", 73, 16, 3, "sig 1: 0; dbl 2: 8 8", 0},  // 131
    {"=S=O", 74, 16, 2, "dbl 2: 8 0", 0},  // 132
    {"STHI", 44, 16, 2, "aro 2: NONH NONH", 0},  // 133
    {"STHI", 44, -500, 0, "", 0},  // 134
    {"PTET", 25, 15, 4, "sig 4: 0 0 0 0", 0},  // 135
    {"PTET", 25, 15, 4, "sig 3: 0 0 0; dbl 1: 0", 0},  // 136
    {"PO", 25, 15, 4, "sig 3: 0 0 0; aro 1: 8", 0},  // 137
    {"PO", 25, 15, 4, "sig 3: 0 0 0; dbl 1: 8", 0},  // 138
    {"PO2", 25, 15, 4, "sig 2: 0 0; dbl 2: 8 8", 0},  // 139
    {"PO2", 25, 15, 4, "sig 2: 0 0; aro 2: 8 8", 0},  // 140
    {"PO3", 25, 15, 4, "sig 1: 0; dbl 3: 8 8 8", 0},  // 141
    {"PO3", 25, 15, 4, "sig 1: 0; aro 3: 8 8 8", 0},  // 142
    {"PO4", 25, 15, 4, "dbl 4: 8 8 8 8", 0},  // 143
    {"PO4", 25, 15, 4, "aro 4: 8 8 8 8", 0},  // 144
    {"P", 26, 15, 3, "sig 3: 0 0 0", 0},  // 145
    {"-P=C", 75, 15, 3, "sig 2: 0 0; dbl 1: 6", 0},  // 146
    {"-P=C", 75, 15, 2, "sig 1: 0; dbl 1: 6", 0},  // 147
    {"ENDP", 0, -500, 0, "", 0},  // 148
    {"F", 11, 9, 1, "sig 1: MMFFA", 0},  // 149
    {"F-", 89, 9, 0, "", 0},  // 150
    {"CL", 12, 17, 1, "sig 1: MMFFA", 0},  // 151
    {"CL-", 90, 17, 0, "", 0},  // 152
    {"CLO4", 77, 17, 4, "sig 4: 8 0 0 0", 0},  // 153
    {"CLO4", 77, 17, 4, "aro 4: 8 0 0 0", 0},  // 154
    {"BR", 13, 35, 1, "sig 1: MMFFA", 0},  // 155
    {"BR-", 91, 35, 0, "", 0},  // 156
    {"I", 14, 53, 1, "sig 1: MMFFA", 0},  // 157
    {"ENDH", 0, -500, 0, "", 0},  // 158
    {"END1", 0, -32768, 0, "", 0},  // 159
    {"C=S=O", 3, 6, 3, "sig 2: 0 0; dbl 1: t74", 0},  // 160
    {"CS2M", 41, 6, 3, "sig 2: t72 0; dbl 1: t72", 0},  // 161
    {"CS2M", 41, 6, 3, "sig 2: t72 0; dbl 1: t16", 0},  // 162
    {"CNN+", 57, 6, 3, "sig 2: 7 0; dbl 1: t54", 0},  // 163
    {"CNN+", 57, 6, 3, "sig 1: 0; aro 2: t54 t54", 0},  // 164
    {"CNN+", 57, 6, 3, "aro 3: t54 t54 0", 0},  // 165
    {"CNN+", 57, 6, 3, "sig 3: t8 t8 0", 0},  // 166
    {"(end of block)", 0, -500, 0, "", 0},  // 167
    {"OC=x", 6, 8, 2, "sig 2: t3 0", 0},  // 168
    {"ONO2", 6, 8, 2, "sig 2: t45 0", 0},  // 169
    {"ON=O", 6, 8, 2, "sig 2: t46 0", 0},  // 170
    {"O=S=", 7, 8, 1, "dbl 1: t74", 0},  // 171 (corrected from sig 1: 0; dbl 1: t74)
    {"O2CM", 32, 8, 1, "sig 1: t41", 0},  // 172
    {"O2CM", 32, 8, 1, "dbl 1: t41", 0},  // 173
    {"O2CM", 32, 8, 1, "aro 1: t41", 0},  // 174
    {"O2N", 32, 8, 1, "sig 1: t45", 0},  // 175
    {"O2N", 32, 8, 1, "dbl 1: t45", 0},  // 176
    {"O2N", 32, 8, 1, "aro 1: t45", 0},  // 177
    {"OM", 35, 8, 1, "sig 1: t1", 0},  // 178
    {"OM2", 35, 8, 1, "sig 1: t2", 0},  // 179
    {"OM2", 35, 8, 1, "sig 1: t3", 0},  // 180
    {"OM2", 35, 8, 1, "sig 1: t9", 0},  // 181
    {"OM2", 35, 8, 1, "sig 1: t10", 0},  // 182
    {"O2S", 32, 8, 1, "dbl 1: t18", 0},  // 183
    {"OSMS", 32, 8, 1, "sig 1: t73", 0},  // 184
    {"OSMS", 32, 8, 1, "dbl 1: t73", 0},  // 185
    {"(end of block)", 0, -500, 0, "", 0},  // 186
    {"NC=x", 10, 7, 3, "sig 3: t3 0 0", 0},  // 187
    {"NC=x", 10, 7, 3, "sig 3: t2 0 0", 0},  // 188
    {"NC=x", 10, 7, 3, "sig 3: t37 0 0", 0},  // 189
    {"NC=O", 10, 7, 3, "sig 3: t41 0 0", 0},  // 190
    {"NC%C", 40, 7, 3, "sig 3: t4 0 0", 0},  // 191
    {"NO2", 45, 7, 3, "sig 3: t32 t32 0", 0},  // 192
    {"NO2", 45, 7, 3, "sig 2: t32 0; dbl 1: t7", 0},  // 193
    {"NO2", 45, 7, 3, "sig 1: 0; aro 2: t32 t32", 0},  // 194
    {"NO3", 45, 7, 3, "sig 3: t32 t32 t6", 0},  // 195
    {"NO3", 45, 7, 3, "sig 1: t6; aro 2: t32 t32", 0},  // 196
    {"NR%", 61, 7, 2, "sig 1: 0; tri 1: t60", 0},  // 197
    {"NR%", 61, 7, 2, "sig 1: 0; tri 1: 7", 0},  // 198
    {"N2OX", 67, 7, 3, "sig 2: t32 0; dbl 1: 7", 0},  // 199
    {"N2OX", 67, 7, 3, "sig 2: t32 0; dbl 1: 6", 0},  // 200
    {"N2OX", 67, 7, 3, "sig 1: t32; aro 2: 0 0", 0},  // 201
    {"N3OX", 68, 7, 4, "sig 4: t32 0 0 0", 0},  // 202
    {"NM", 62, 7, 2, "sig 1: 0; dbl 1: t34", 0},  // 203
    {"NPOX", 69, -500, 0, "", 0},  // 204
    {"SNO", 18, 16, 4, "sig 4: t32 7 0 0", 0},  // 205
    {"SO2", 18, 16, 4, "sig 2: 0 0; aro 2: 8 8", 0},  // 206
    {"SO2", 18, 16, 4, "sig 4: t32 t32 0 0", 0},  // 207
    {"SO2N", 18, 16, 4, "sig 2: t8 0; dbl 2: 8 0", 0},  // 208
    {"SO2N", 18, 16, 4, "sig 4: t8 t32 t32 0", 0},  // 209
    {"SO2N", 18, 16, 4, "sig 2: t8 0; aro 2: t32 t32", 0},  // 210
    {"SSMO", 72, 16, 1, "sig 1: t73", 0},  // 211
    {"SSMO", 72, 16, 1, "dbl 1: t73", 0},  // 212
    {"S=O", 17, 16, 3, "sig 3: t32 0 0", 0},  // 213
    {"SO2M", 73, 16, 4, "sig 4: t32 t32 t32 t32", 0},  // 214
    {"SO2M", 73, 16, 4, "aro 4: t32 t32 t32 t32", 0},  // 215
    {"SO2M", 73, 16, 3, "sig 3: t32 t32 0", 0},  // 216
    {"SO2M", 73, 16, 3, "sig 1: 0; aro 2: t32 t32", 0},  // 217
    {"SO3", 18, 16, 4, "sig 4: t32 t32 t32 0", 0},  // 218
    {"SO3", 18, 16, 4, "sig 1: 0; aro 3: t32 t32 t32", 0},  // 219
    {"=SO2", 18, 16, 3, "sig 2: t32 t32; dbl 1: 6", 0},  // 220
    {"SSOM", 73, 16, 3, "sig 3: t32 t72 0", 0},  // 221
    {"SSOM", 73, 16, 3, "sig 1: 0; aro 2: t32 t72", 0},  // 222
    {"SO2M", 73, 16, 3, "sig 2: t32 0; dbl 1: 8", 0},  // 223 (added: a sulfinate drawn S(=O)O-)
    {"SO2", 18, 16, 4, "sig 3: t32 0 0; dbl 1: 8", 0},  // 224 (added: a sulfone drawn S+(=O)O-)
    {"END2", 0, -32769, 0, "", 0},  // 225
    {"CO2M", 41, 6, 3, "sig 2: t35 0; dbl 1: t7", 0},  // 226
    {"CO2M", 41, 6, 3, "sig 3: t35 t35 0", 0},  // 227
    {"CS2M", 41, 6, 3, "sig 2: t72 0; dbl 1: t72", 0},  // 228
    {"CS2M", 41, 6, 3, "sig 3: t72 t72 0", 0},  // 229
    {"CO2M", 41, 6, 3, "sig 2: t35 0; dbl 1: t72", 0},  // 230
    {"CO2M", 41, 6, 3, "sig 2: t72 0; dbl 1: t35", 0},  // 231
    {"CO2M", 41, 6, 3, "sig 3: t35 t72 0", 0},  // 232
    {"OM2", 35, 8, 1, "sig 1: t10", 0},  // 233
    {"O=S", 7, 8, 1, "sig 1: t17", 0},  // 234
    {"NC=N", 40, 7, 3, "sig 3: t57 0 0", 0},  // 235
    {"NSO2", 43, 7, 3, "sig 3: t18 0 0", 0},  // 236
    {"S2CM", 72, 16, 1, "sig 1: t41", 0},  // 237
    {"S2CM", 72, 16, 1, "dbl 1: t41", 0},  // 238
    {"S2CM", 72, 16, 1, "aro 1: t41", 0},  // 239
    // Added: the S=O oxygens and the nitrogen of the two rows above (a
    // neighbour typed before its S in the group-2 pass keeps its first type).
    {"OSMS", 32, 8, 1, "dbl 1: t73", 0},  // 240
    {"O2S", 32, 8, 1, "dbl 1: t18", 0},  // 241
    {"NSO2", 43, 7, 3, "sig 3: t73 0 0", 0},  // 242
    {"END3", 0, -32770, 0, "", 0},  // 243
    {"CGD+", 57, 6, 3, "aro 3: t56 t56 t56", 0},  // 244
    {"CGD+", 57, 6, 3, "sig 2: t56 t56; dbl 1: t56", 0},  // 245
    {"CGD+", 57, 6, 3, "sig 3: t56 t56 t56", 0},  // 246
    {"NC=C", 40, 7, 3, "sig 3: t37 1 1", 3},  // 247
    {"NC=C", 40, 7, 3, "sig 3: t37 t1 1", 3},  // 248
    {"NC=C", 40, 7, 3, "sig 3: t39 0 0", 3},  // 249
    {"NR", 8, 7, 3, "sig 3: t39 1 1", 3},  // 250
    {"NR", 8, 7, 3, "sig 3: t39 0 0", 0},  // 251
    {"=N=", 53, 7, 2, "sig 1: t62; tri 1: t42", 0},  // 252
    {"N=N", 9, 7, 2, "sig 2: t53 0", 0},  // 253
    {"NAZT", 47, 7, 1, "tri 1: t53", 0},  // 254
    {"=N=", 53, 7, 2, "aro 2: 7 t47", 0},  // 255
    {"N=N", 9, 7, 2, "sig 1: 0; aro 1: t53", 0},  // 256
    {"NC=z", 10, 7, 3, "sig 3: t41 0 0", 0},  // 257
    {"O2CM", 32, 8, 1, "sig 1: t41", 0},  // 258
    {"SI", 19, 14, 4, "sig 4: 0 0 0 0", 0},  // 259
    {"FE+3", 88, 26, 0, "", 0},  // 260
    {"FE+2", 87, 26, 0, "", 0},  // 261
    {"LI+", 92, 3, 0, "", 0},  // 262
    {"NA+", 93, 11, 0, "", 0},  // 263
    {"K+", 94, 19, 0, "", 0},  // 264
    {"ZN+2", 95, 30, 0, "", 0},  // 265
    {"CA+2", 96, 20, 0, "", 0},  // 266
    {"CU+1", 97, 29, 0, "", 0},  // 267
    {"CU+2", 98, 29, 0, "", 0},  // 268
    {"MG+2", 99, 12, 0, "", 0},  // 269
    // Added: a nitrile oxide R-C#N+-O-, typed as RDKit and Open Babel type
    // it (the nitrogen as the diazonium's, the oxygen an oxide).
    {"NR%", 61, 7, 2, "sig 1: 8; tri 1: 6", 0},  // 270
    {"OM", 35, 8, 1, "sig 1: t61", 0},  // 271
    // Fall-backs (priority -1: only for atoms no other row types) for
    // charged centres the published rows leave out, typed as RDKit and Open
    // Babel type them: sulfonium and aminosulfonium S+, S+ and S(IV) with one
    // double bond, S+ of four links with one double bond, terminal S of S=S,
    // ketenimine and other doubly bound N-, the N-H of an iminophosphorane,
    // the phosphide P- and the carbanion of a phosphonium ylide.
    {"S+", 17, 16, 3, "sig 3: 0 0 0", -1},  // 272
    {">S=X", 17, 16, 3, "sig 2: 0 0; dbl 1: 0", -1},  // 273
    {"S=X+", 15, 16, 2, "sig 1: 0; dbl 1: 0", -1},  // 274
    {"S4=X", 18, 16, 4, "sig 3: 0 0 0; dbl 1: 0", -1},  // 275
    {"S=S", 72, 16, 1, "dbl 1: 0", -1},  // 276
    {"N=X-", 8, 7, 1, "dbl 1: 0", -1},  // 277
    {"N=P", 62, 7, 2, "sig 1: 0; dbl 1: 15", -1},  // 278
    {"P-", 75, 15, 2, "sig 2: 0 0", -1},  // 279
    {"CP+", 2, 6, 3, "sig 3: 15 0 0", -1},  // 280
    // Carbocations and carbanions drawn with their charge on a carbon of
    // three single links (allyl, benzyl, cyclopentadienyl ions), typed
    // trigonal, and on a carbon of two links with one double bond (vinyl
    // ions), typed linear, as RDKit and Open Babel type them.
    {"CSP2", 2, 6, 3, "sig 3: 0 0 0", -1},  // 281
    {"CSP", 4, 6, 2, "sig 1: 0; dbl 1: 0", -1},  // 282
    {"END4", 0, -40000, 0, "", 0},  // 283
};
// Hydrogen types, chosen by the atom that bears the hydrogen. Where the element column is negative
// and not an end mark, its value matches a type number of the general rows with the sign turned:
// -70 in the HOH row goes with type 70 of OH2, -35 with type 35 of OM. Rows with a total of -1
// have no class list.
const RuleRow kHTypeMapBuiltin[] = {
    {"H_", 5, 0, -1, "", 0},  // 0
    {"HC", 5, 6, -1, "", 0},  // 1
    {"HOR", 21, 8, 2, "sig 2: 0 0", 0},  // 2
    {"HOH", 31, -70, 0, "", 0},  // 3
    {"HO+", 50, -49, 0, "", 0},  // 4
    {"HO=+", 52, -51, 0, "", 0},  // 5
    {"HOM", 21, -35, 0, "", 0},  // 6
    {"HNR", 23, -8, 0, "", 0},  // 7
    {"HN=", 27, -9, 0, "", 0},  // 8
    {"HNx=", 28, -10, 0, "", 0},  // 9
    {"HNCC", 28, -40, 0, "", 0},  // 10
    {"HNC%", 28, -42, 0, "", 0},  // 11
    {"HNSO", 28, -48, 0, "", 0},  // 12
    {"HNx", 28, -43, 0, "", 0},  // 13
    {"HNR+", 36, -34, 0, "", 0},  // 14
    {"HPYL", 23, -39, 0, "", 0},  // 15
    {"HN=O", 23, 7, 2, "sig 1: 1; dbl 1: 8", 0},  // 16
    {"HN+", 36, -54, 0, "", 0},  // 17
    {"HNN+", 36, -55, 0, "", 0},  // 18
    {"HGD+", 36, -56, 0, "", 0},  // 19
    {"HPD+", 36, -58, 0, "", 0},  // 20
    {"HNM", 23, -62, 0, "", 0},  // 21
    {"HNOX", 23, -67, 0, "", 0},  // 22
    {"HNOX", 23, -68, 0, "", 0},  // 23
    {"HN5+", 36, -81, 0, "", 0},  // 24
    {"HS", 71, 16, -1, "", 0},  // 25
    {"HS-", 71, 16, 1, "sig 1: 0", 0},  // 26 (list corrected from sig 2: 0 0)
    {"HSP2", 28, 16, 3, "sig 2: 0 0; dbl 1: 0", 0},  // 27 (total corrected from 2)
    {"HS=N", 71, 16, 4, "sig 3: 0 0 0; dbl 1: 7", 0},  // 28
    {"HS=N", 71, 16, 3, "sig 2: 0 0; dbl 1: 7", 0},  // 29
    {"HP", 71, 15, -1, "", 0},  // 30
    {"HSi", 5, 14, -1, "", 0},  // 31
    {"HX", 5, 17, -1, "", 0},  // 32
    {"HX", 5, 9, -1, "", 0},  // 33
    {"HX", 5, 53, -1, "", 0},  // 34
    {"HX", 5, 35, -1, "", 0},  // 35
    {"(end of block)", 0, -40000, 0, "", 0},  // 36
    {"ENDHs", 0, -40000, 0, "", 0},  // 37
};
// The patterns describe a carbon, sulfur or phosphorus centre, although the types given are
// hydrogen types. HOCO asks for a carbon with two single bonds, one of them to oxygen, and a
// double bond to oxygen, 2 + 1 = 3 links in all, as in a carboxylic acid.
const RuleRow kHoTypeMapBuiltin[] = {
    {"HOCO", 24, 6, 3, "sig 2: 8 0; dbl 1: 8", 0},  // 0
    {"HOCC", 29, 6, 3, "sig 2: 8 0; dbl 1: 6", 0},  // 1
    {"HOCC", 29, 6, 3, "sig 1: 8; aro 2: 6 0", 0},  // 2
    {"HOCN", 29, 6, 3, "sig 2: 8 0; dbl 1: 7", 0},  // 3
    {"HOCN", 29, 6, 3, "sig 1: 8; aro 2: 7 0", 0},  // 4
    {"HOS", 33, 16, -1, "", 0},  // 5
    {"HOP", 24, 15, -1, "", 0},  // 6
    {"(end of block)", 0, -40000, 0, "", 0},  // 7
    {"ENDHOs", 0, -40000, 0, "", 0},  // 8
};
// Rows for ligand points and lone pairs, which share type -1 and differ by symbol. The ligand
// count is not part of the total: Lge3 has total 1 for its metal link beside a ligand count of 3.
// Lge8 lists eight codes, so kQuadSlots must be at least 8 for the row to parse.
const RuleRow kLigMapBuiltin[] = {
    {"Lig_", -1, 0, 0, "", 0},  // 0
    {"Lge1", -1, 0, 1, "sig 1: METAL; lig 1: 0", 0},  // 1
    {"Lge2", -1, 0, 1, "sig 1: METAL; lig 2: 0 0", 0},  // 2
    {"Lge3", -1, 0, 1, "sig 1: METAL; lig 3: 0 0 0", 0},  // 3
    {"Lge4", -1, 0, 1, "sig 1: METAL; lig 4: 0 0 0 0", 0},  // 4
    {"Lge5", -1, 0, 1, "sig 1: METAL; lig 5: 0 0 0 0 0", 0},  // 5
    {"Lge6", -1, 0, 1, "sig 1: METAL; lig 6: 0 0 0 0 0 0", 0},  // 6
    {"Lge7", -1, 0, 1, "sig 1: METAL; lig 7: 0 0 0 0 0 0 0", 0},  // 7
    {"Lge8", -1, 0, 1, "sig 1: METAL; lig 8: 0 0 0 0 0 0 0 0", 0},  // 8
    {"LP_", -1, 0, 0, "lp 1", 0},  // 9
    {"LPq", -1, 0, 0, "lp -10", 0},  // 10
    {"LPq", -1, 0, 0, "lp -14", 0},  // 11
    {"ENDL", 0, -500, 0, "", 0},  // 12
};
// Here the pattern is that of the nitrogen, while type 32 is an oxygen type of the general rows.
// The three rows cover one group drawn with single, aromatic or mixed bonds, with a total of 3
// each time. Like the other st lists, this one closes with a row of -500 and then one of -40000,
// which must stay last.
const RuleRow kSt1Builtin[] = {
    {"O3N", 32, 7, 3, "sig 3: t32 t32 t32", 0},  // 0
    {"O3N", 32, 7, 3, "aro 3: t32 t32 t32", 0},  // 1
    {"O3N", 32, 7, 3, "sig 2: t32 t32; dbl 1: t32", 0},  // 2 (added: a nitrate drawn with one double bond)
    {"(end of block)", 0, -500, 0, "", 0},  // 3
    {"ENDst1", 0, -40000, 0, "", 0},  // 4
};
// The same scheme about a sulfur centre. The symbol tells how many oxygens share it, and one group
// needs several rows because drawings differ: O4S stands as four single, two single with two
// double, or four aromatic bonds, each adding up to 4.
const RuleRow kSt2Builtin[] = {
    {"O2S", 32, 16, 4, "sig 4: t32 t32 0 0", 0},  // 0
    {"O2S", 32, 16, 3, "sig 1: t32; dbl 2: 8 0", 0},  // 1
    {"O2S", 32, 16, 3, "sig 2: t32 t32; dbl 1: 6", 0},  // 2
    {"O2S", 32, 16, 4, "sig 2: 0 0; aro 2: t32 t32", 0},  // 3
    {"O2S", 32, 16, 4, "sig 2: 0 0; dbl 2: 8 8", 0},  // 4
    {"O3S", 32, 16, 3, "sig 3: t32 t32 t32", 0},  // 5
    {"O3S", 32, 16, 3, "sig 2: t32 t32; dbl 1: 8", 0},  // 6
    {"O3S", 32, 16, 4, "sig 2: t32 t32; dbl 2: 8 8", 0},  // 7
    {"O3S", 32, 16, 4, "sig 1: 0; aro 3: t32 t32 t32", 0},  // 8
    {"O4S", 32, 16, 4, "sig 4: t32 t32 t32 t32", 0},  // 9
    {"O4S", 32, 16, 4, "sig 2: t32 t32; dbl 2: 8 8", 0},  // 10
    {"O4S", 32, 16, 4, "aro 4: t32 t32 t32 t32", 0},  // 11
    {"OSMS", 32, -1, 0, "", 0},  // 12
    {"(end of block)", 0, -500, 0, "", 0},  // 13
    {"ENDst2", 0, -40000, 0, "", 0},  // 14
};
// The same scheme about phosphorus. All rows have four links, so the counts of the lists must add
// up to 4: three single bonds and one double in row 5, one single and three aromatic in row 4.
const RuleRow kSt3Builtin[] = {
    {"O2P", 32, 15, 4, "sig 4: t32 t32 0 0", 0},  // 0
    {"O2P", 32, 15, 4, "sig 3: t32 0 0; dbl 1: 8", 0},  // 1
    {"O2P", 32, 15, 4, "sig 2: 0 0; aro 2: t32 t32", 0},  // 2
    {"O3P", 32, 15, 4, "sig 4: t32 t32 t32 0", 0},  // 3
    {"O3P", 32, 15, 4, "sig 1: 0; aro 3: t32 t32 t32", 0},  // 4 (corrected from aro 2: t32 t32)
    {"O3P", 32, 15, 4, "sig 3: t32 t32 0; dbl 1: 8", 0},  // 5
    {"O4P", 32, 15, 4, "sig 4: t32 t32 t32 t32", 0},  // 6
    {"O4P", 32, 15, 4, "sig 3: t32 t32 t32; dbl 1: 8", 0},  // 7
    {"O4P", 32, 15, 4, "aro 4: t32 t32 t32 t32", 0},  // 8 (corrected from aro 2: t32 t32)
    {"(end of block)", 0, -500, 0, "", 0},  // 9
    {"ENDst3", 0, -40000, 0, "", 0},  // 10
};
// A chlorine centre with four oxygens of type 32, drawn with single or with aromatic bonds.
const RuleRow kSt4Builtin[] = {
    {"O4CL", 32, 17, 4, "sig 4: t32 t32 t32 t32", 0},  // 0
    {"O4CL", 32, 17, 4, "aro 4: t32 t32 t32 t32", 0},  // 1
    {"(end of block)", 0, -500, 0, "", 0},  // 2
    {"ENDst4", 0, -40000, 0, "", 0},  // 3
};
// Nitrogen types 10 and 40, chosen by the pattern of a carbon. The element -37 stands where the
// carbon's type 37 is asked for instead of its element, in an aromatic or a double-bond drawing.
// The carbonyl row has priority 5 against 3 for the others, so the amide type 10 outranks type 40
// when a nitrogen has both kinds of carbon beside it.
const RuleRow kSt5Builtin[] = {
    {"NC=C", 40, 6, 3, "sig 1: 0; aro 2: 0 0", 3},  // 0
    {"NC=O", 10, 6, 3, "sig 2: 0 0; dbl 1: 8", 5},  // 1
    {"NC=C", 40, -37, 3, "sig 1: 0; aro 2: 0 0", 3},  // 2
    {"NC=C", 40, -37, 3, "sig 2: 0 0; dbl 1: 6", 3},  // 3
    {"NC=N", 40, -37, 3, "sig 2: 0 0; dbl 1: 7", 3},  // 4
    {"NC=C", 40, 6, 3, "sig 2: 7 0; dbl 1: 6", 3},  // 5
    {"NC=C", 40, 6, 3, "sig 2: 8 7; dbl 1: 6", 3},  // 6
    {"NC=C", 40, 6, 3, "sig 2: 16 7; dbl 1: 6", 3},  // 7
    {"NC=N", 40, 6, 3, "sig 2: 0 0; dbl 1: 7", 3},  // 8
    {"NC=S", 10, 6, 3, "sig 2: 0 0; dbl 1: 16", 3},  // 9
    {"NC=P", 40, 6, 3, "sig 2: 0 0; dbl 1: 15", 3},  // 10
    {"(end of block)", 0, -500, 0, "", 0},  // 11
    {"ENDst5", 0, -40000, 0, "", 0},  // 12
};
// A carbon with one single bond and a triple bond to nitrogen, the cyano group, leads to nitrogen
// type 43.
const RuleRow kSt6Builtin[] = {
    {"NC%N", 43, 6, 2, "sig 1: 0; tri 1: 7", 0},  // 0
    {"(end of block)", 0, -500, 0, "", 0},  // 1
    {"ENDst6", 0, -40000, 0, "", 0},  // 2
};
// Patterns of a carbon between nitrogens. Rows 0 to 8 name two nitrogens and give type 55, rows 9
// to 11 name three and give type 56. Several rows differ only in the nitrogen types they name (8,
// 40, 54 or 55), so that the match holds whichever of these types a nitrogen has at that moment.
// Rows 12 to 15 have type -1.
const RuleRow kSt7Builtin[] = {
    {"NCN+", 55, 6, 3, "sig 3: t54 t55 0", 0},  // 0
    {"NCN+", 55, 6, 3, "sig 2: t54 0; dbl 1: t55", 0},  // 1
    {"NCN+", 55, 6, 3, "sig 2: t40 0; dbl 1: t55", 0},  // 2
    {"NCN+", 55, 6, 3, "sig 2: t8 0; dbl 1: t55", 0},  // 3
    {"NCN+", 55, 6, 3, "sig 2: t54 0; dbl 1: t54", 0},  // 4
    {"NCN+", 55, 6, 3, "sig 2: t40 0; dbl 1: t54", 0},  // 5
    {"NCN+", 55, 6, 3, "sig 2: t8 0; dbl 1: t54", 0},  // 6
    {"NCN+", 55, 6, 3, "sig 2: 7 0; dbl 1: 7", 0},  // 7
    {"NCN+", 55, 6, 3, "sig 1: 0; aro 2: 7 7", 0},  // 8
    {"NGD+", 56, 6, 3, "sig 3: 7 7 7", 0},  // 9
    {"NGD+", 56, 6, 3, "sig 2: 7 7; dbl 1: 7", 0},  // 10
    {"NGD+", 56, 6, 3, "aro 3: t55 t55 t55", 0},  // 11
    {"XXX+", -1, 6, 3, "sig 1: 7; aro 2: 7 7", 0},  // 12
    {"XXX+", -1, 6, 3, "sig 1: 7; aro 2: 6 7", 0},  // 13
    {"XXX+", -1, 6, 3, "sig 1: 7; aro 2: 6 6", 0},  // 14
    {"XXX+", -1, 6, 3, "sig 1: 7; aro 2: 6 6", 0},  // 15
    {"(end of block)", 0, -500, 0, "", 0},  // 16
    {"ENDst7", 0, -40000, 0, "", 0},  // 17
};
// Mostly nitrogen patterns, with two carbon rows (5 and 8) among them. Rows 0 and 1 have the same
// type, pattern and priority and differ only in the symbol, so the pattern alone cannot tell them
// apart. Row 2 has a total of 3 but no class list, so all its class counts stay 0.
const RuleRow kSt8Builtin[] = {
    {"NC=N", 40, 7, 3, "sig 3: 6 0 0", 3},  // 0
    {"NC=C", 40, 7, 3, "sig 3: 6 0 0", 3},  // 1
    {"NN=C", 10, 7, 3, "", 0},  // 2
    {"NPOX", 69, 7, 3, "dbl 1: t32; aro 2: 6 0", 0},  // 3
    {"NIM+", 81, 7, 3, "aro 3: 6 0 0", 0},  // 4
    {"CIM+", 80, 6, 3, "aro 3: 7 7 0", 0},  // 5
    {"NCN+", 55, 7, 3, "sig 3: 7 0 0", 0},  // 6
    {"N+=C", 54, 7, 3, "sig 2: 0 0; dbl 1: 6", 0},  // 7
    {"C=N+", 3, 6, 3, "sig 2: 0 0; dbl 1: 7", 0},  // 8
    {"NSSO", 43, 7, 2, "sig 1: t18; dbl 1: t17", 0},  // 9
    {"NSO", 48, 7, 2, "sig 2: t18 0", 0},  // 10
    {"(end of block)", 0, -500, 0, "", 0},  // 11
    {"ENDst8", 0, -40000, 0, "", 0},  // 12
};
// Nitrogen type 43, chosen by a phosphorus with four links. Every row names one single-bonded
// nitrogen and two atoms of type 32; the rows differ only in how the bonds to those two are drawn.
const RuleRow kSt9Builtin[] = {
    {"NPO2", 43, 15, 4, "sig 3: 7 t32 0; dbl 1: t32", 0},  // 0
    {"NPO2", 43, 15, 4, "sig 4: 7 t32 t32 0", 0},  // 1
    {"NPO2", 43, 15, 4, "sig 2: 7 0; dbl 2: t32 t32", 0},  // 2
    {"NPO2", 43, 15, 4, "sig 2: 7 0; aro 2: t32 t32", 0},  // 3
    {"(end of block)", 0, -500, 0, "", 0},  // 4
    {"ENDst9", 0, -40000, 0, "", 0},  // 5
};
// Carbons of small rings. Rows 0 and 1 have the same pattern, so the ring size must be known
// before one of them is picked; the pattern does not hold it. Priority 2 puts the three-ring type
// 22 above the four-ring type 20. Rows 3 and 4 use types 171 and 172, beyond the numbers of the
// other lists.
const RuleRow kStCringsBuiltin[] = {
    {"CR4R", 20, 6, 4, "sig 4: 0 0 0 0", 1},  // 0
    {"CR3R", 22, 6, 4, "sig 4: 0 0 0 0", 2},  // 1
    {"CE4R", 30, 6, 3, "sig 2: 0 0; dbl 1: 0", 0},  // 2
    {"C3c+", 171, 6, 4, "sig 4: t170 0 0 0", 2},  // 3
    {"C3d+", 172, 6, 3, "sig 2: 0 0; dbl 1: 0", 0},  // 4
    {"(end of block)", 0, -500, 0, "", 0},  // 5
    {"Ering", 0, -40000, 0, "", 0},  // 6
};
// Has the same content as row 172 of the general rows, held apart so that it can be used as a
// target without knowing that row's position.
const RuleRow kO2CMBuiltin[] = {
    {"O2CM", 32, 8, 1, "sig 1: t41", 0},  // 0
};
// The total is 3 though only one single bond is listed, so the counts do not add up to the total
// as they do in most general rows. Its priority of 2 lies below the 3 of the type 40 rows.
const RuleRow kNNeNBuiltin[] = {
    {"NN=N", 10, 7, 3, "sig 1: 7", 2},  // 0
};
// Priority 4 outranks the type 40 rows with their priority of 3, yet stays below the amide row's
// 5.
const RuleRow kNCNpBuiltin[] = {
    {"NCN+", 55, 7, 3, "sig 3: 6 0 0", 4},  // 0
};
// A carbon with three aromatic bonds, two of them to nitrogen. Its priority is 4, whereas the
// general rows of the same type have 0.
const RuleRow kCNNpBuiltin[] = {
    {"CNN+", 57, 6, 3, "aro 3: 7 7 0", 4},  // 0
};
// Has the same pattern and priority as the NCN+ target above; only symbol and type (56 instead of
// 55) differ, so the choice between the two depends on the carbon, not on this pattern.
const RuleRow kNGDpBuiltin[] = {
    {"NGD+", 56, 7, 3, "sig 3: 6 0 0", 4},  // 0
};
// The counterpart of the CNN+ target with nitrogen as the third partner too. Both have type 57 and
// are told apart by symbol.
const RuleRow kCGDpBuiltin[] = {
    {"CGD+", 57, 6, 3, "aro 3: 7 7 7", 4},  // 0
};
// Six-membered ring rules come first, all with position 0; the five-membered ring rules also use
// positions 1 to 4. Some patterns are symbols that other rules hand out: an atom that became C5B
// at position 3 of one ring and lies at position 2 of a second ring matches row 11 and ends as the
// general C5. Rows 12, 30 and 31 do the same for C5A, N5A and N5B.
const AromRuleRow kAromDBuiltin[] = {
    {"C*", "CB", 37, 6, 6, 0, 0, 0, 0},  // 0
    {"N*", "NPYD", 38, 7, 6, 0, 0, 0, 0},  // 1
    {"NCN+", "NPD+", 58, 7, 6, 0, 0, 0, 0},  // 2
    {"N+=C", "NPD+", 58, 7, 6, 0, 0, 0, 0},  // 3
    {"N=+N", "NPD+", 58, 7, 6, 0, 0, 0, 0},  // 4
    {"NGD+", "NPD+", 58, 7, 6, 0, 0, 0, 0},  // 5
    {"N2OX", "NPOX", 69, 7, 6, 0, 0, 0, 0},  // 6
    {"CNN+", "CB+", 37, 6, 6, 0, 0, 0, 0},  // 7
    {"C*", "C5", 78, 6, 5, 4, 0, 0, 0},  // 8
    {"C*", "C5A", 63, 6, 5, 2, 0, 0, 0},  // 9
    {"C*", "C5B", 64, 6, 5, 3, 0, 0, 0},  // 10
    {"C5B", "C5", 78, 6, 5, 2, 0, 0, 0},  // 11
    {"C5A", "C5", 78, 6, 5, 3, 0, 0, 0},  // 12
    {"N*", "NPYD", 38, 7, 5, 0, 0, 0, 0},  // 13
    {"N*", "NPYL", 39, 7, 5, 1, 0, 0, 0},  // 14
    {"N*", "N5A", 65, 7, 5, 2, 0, 0, 0},  // 15
    {"N*", "N5B", 66, 7, 5, 3, 0, 0, 0},  // 16
    {"N*", "N5A", 65, 7, 5, 2, 1, 0, 0},  // 17
    {"N*", "N5B", 66, 7, 5, 3, 1, 0, 0},  // 18
    {"N*", "N5", 79, 7, 5, 4, 1, 0, 0},  // 19
    {"N*", "N5", 79, 7, 5, 4, 0, 0, 0},  // 20
    {"C*", "C5A", 63, 6, 5, 2, 1, 0, 0},  // 21
    {"C*", "C5B", 64, 6, 5, 3, 1, 0, 0},  // 22
    {"CNN+", "CIM+", 80, 6, 5, 0, 1, 0, 0},  // 23
    {"CGD+", "CIM+", 80, 6, 5, 0, 1, 0, 0},  // 24
    {"C=*", "C5", 78, 6, 5, 4, 1, 0, 0},  // 25
    {"CCNa", "C5", 78, 6, 5, 4, 1, 0, 0},  // 26
    {"CB", "C5", 78, 6, 5, 4, 1, 0, 0},  // 27
    {"CB*", "C5", 78, 6, 5, 4, 1, 0, 0},  // 28
    {"CSP2", "C5", 78, 6, 5, 4, 1, 0, 0},  // 29
    {"N5A", "N5", 79, 7, 5, 3, 0, 0, 0},  // 30
    {"N5B", "N5", 79, 7, 5, 2, 0, 0, 0},  // 31
    {"N2OX", "N5AX", 82, 7, 5, 2, 0, 0, 0},  // 32
    {"N2OX", "N5BX", 82, 7, 5, 3, 0, 0, 0},  // 33
    {"N2OX", "N5OX", 82, 7, 5, 4, 0, 0, 0},  // 34
    {"NCN+", "NIM+", 81, 7, 5, 0, 1, 0, 0},  // 35
    {"NC=*", "NIM+", 81, 7, 5, 0, 1, 0, 0},  // 36
    {"NGD+", "NIG+", 81, 7, 5, 0, 1, 0, 0},  // 37
    {"NPD+", "NIM+", 81, 7, 5, 0, 1, 0, 0},  // 38
    {"N+=*", "N5A+", 81, 7, 5, 2, 0, 0, 0},  // 39
    {"N+=*", "N5B+", 81, 7, 5, 3, 0, 0, 0},  // 40
    {"N+=*", "N5+", 81, 7, 5, 4, 0, 0, 0},  // 41
    {"NPD+", "N5A+", 81, 7, 5, 2, 0, 0, 0},  // 42
    {"NPD+", "N5B+", 81, 7, 5, 3, 0, 0, 0},  // 43
    {"NPD+", "N5+", 81, 7, 5, 4, 0, 0, 0},  // 44
    {"NCN+", "N5A+", 81, 7, 5, 2, 0, 0, 0},  // 45
    {"NCN+", "N5B+", 81, 7, 5, 3, 0, 0, 0},  // 46
    {"NCN+", "N5+", 81, 7, 5, 4, 0, 0, 0},  // 47
    {"NM", "N5M", 76, 7, 5, 1, 0, 1, 0},  // 48
    {"NM", "N5M", 76, 7, 5, 2, 0, 1, 0},  // 49
    {"NM", "N5M", 76, 7, 5, 3, 0, 1, 0},  // 50
    {"NM", "N5M", 76, 7, 5, 4, 0, 1, 0},  // 51
    {"N=*", "N5M", 76, 7, 5, 1, 0, 1, 0},  // 52
    {"N=*", "N5M", 76, 7, 5, 2, 0, 1, 0},  // 53
    {"N=*", "N5M", 76, 7, 5, 3, 0, 1, 0},  // 54
    {"N=*", "N5M", 76, 7, 5, 4, 0, 1, 0},  // 55
    {"NP*", "N5M", 76, 7, 5, 0, 0, 1, 0},  // 56
    {"C*", "C5", 78, 6, 5, 0, 0, 1, 0},  // 57
    {"C*", "C5", 78, 6, 5, 2, 0, 1, 0},  // 58
    {"C*", "C5", 78, 6, 5, 3, 0, 1, 0},  // 59
    {"O*", "OFUR", 59, 8, 5, 0, 0, 0, 0},  // 60
    {"O*", "OFUR", 59, 8, 5, 0, 1, 0, 0},  // 61
    {"S*", "STHI", 44, 16, 5, 0, 0, 0, 0},  // 62
    {"S*", "STHI", 44, 16, 5, 0, 1, 0, 0},  // 63
};

// ---------------------------------------------------------------------------

#define OV_TABLE(name, rows) {#name, name, static_cast<int>(sizeof(name) / sizeof(name[0])), \
                              static_cast<int>(sizeof(rows) / sizeof(rows[0]))}

// Pairs each working table with its name, its capacity and its number of built-in rows. Both
// numbers come from sizeof, so they follow the array sizes without further care. The order must
// match kTableRows, which is read with the same index.
const BuiltinTable kTables[] = {
    OV_TABLE(genTypeMap, kGenTypeMapBuiltin),
    OV_TABLE(hTypeMap, kHTypeMapBuiltin),
    OV_TABLE(hoTypeMap, kHoTypeMapBuiltin),
    OV_TABLE(LigMap, kLigMapBuiltin),
    OV_TABLE(st1, kSt1Builtin), OV_TABLE(st2, kSt2Builtin), OV_TABLE(st3, kSt3Builtin),
    OV_TABLE(st4, kSt4Builtin), OV_TABLE(st5, kSt5Builtin), OV_TABLE(st6, kSt6Builtin),
    OV_TABLE(st7, kSt7Builtin), OV_TABLE(st8, kSt8Builtin), OV_TABLE(st9, kSt9Builtin),
    OV_TABLE(stCrings, kStCringsBuiltin),
    OV_TABLE(O2CM, kO2CMBuiltin), OV_TABLE(NNeN, kNNeNBuiltin), OV_TABLE(NCNp, kNCNpBuiltin),
    OV_TABLE(CNNp, kCNNpBuiltin), OV_TABLE(NGDp, kNGDpBuiltin), OV_TABLE(CGDp, kCGDpBuiltin),
};
#undef OV_TABLE

// The row lists in exactly the order of kTables. If the two lists fall out of step, a table is
// filled from another one's rows, with a row count that does not belong to them. A new table needs
// an entry in both.
const RuleRow* const kTableRows[] = {
    kGenTypeMapBuiltin, kHTypeMapBuiltin, kHoTypeMapBuiltin, kLigMapBuiltin, kSt1Builtin, kSt2Builtin, kSt3Builtin,
    kSt4Builtin, kSt5Builtin, kSt6Builtin, kSt7Builtin, kSt8Builtin, kSt9Builtin, kStCringsBuiltin,
    kO2CMBuiltin, kNNeNBuiltin, kNCNpBuiltin, kCNNpBuiltin, kNGDpBuiltin, kCGDpBuiltin,
};

// Names are fixed fields of eight bytes, zero-padded, and have no closing zero when the symbol has
// eight characters or more. "(end of block)" is stored as "(end of ", so readers must limit
// themselves to eight characters.
void setName(char name[8], const char* symbol) {
    std::memset(name, 0, 8);
    std::memcpy(name, symbol, std::min<size_t>(std::strlen(symbol), 8));
}

// One code of a class list.
bool parseCode(const std::string& word, int32_t* code) {
    // The four words name groups of partner atoms and map to constants shared with the matching
    // code; case and spelling must be exact.
    if (word == "NONH") { *code = kCodeNotHydrogen; return true; }
    if (word == "METAL") { *code = kCodeMetal; return true; }
    if (word == "MMFFA") { *code = kCodeMmffAtom; return true; }
    if (word == "OXHAL") { *code = kCodeOxygenOrHalogen; return true; }
    // A leading t marks a type number and is stored negative, a bare number is an element: "t41"
    // becomes -41 and "8" stays 8. "t0" would become the same code as "0".
    const bool typed = !word.empty() && word[0] == 't';
    const std::string digits = typed ? word.substr(1) : word;
    // Turns away a lone "t", signs and any unknown word, so that atoi below sees digits only.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const int value = std::atoi(digits.c_str());
    *code = typed ? -value : value;
    return true;
}

// Shows parseLists where the count and the codes of one bond class go. The pointers lead into the
// caller's AtomSignature, so a target is of use only as long as that signature exists.
struct ListTarget {
    int32_t* count;
    int32_t* slots;
    int capacity;
};

// Maps a class word to its count and slots, and returns false for an unknown word without touching
// the target. "lig" has its own count but shares the slots of "quad", so one row cannot hold both
// lists. "lp" has no slots: a code listed after it makes the parse fail.
bool listTarget(AtomSignature* p, const std::string& cls, ListTarget* t) {
    if (cls == "sig") *t = {&p->sigmaCount, p->sigma, kSigmaSlots};
    else if (cls == "dbl") *t = {&p->doubleCount, p->doubles, kDoubleSlots};
    else if (cls == "tri") *t = {&p->tripleCount, p->triple, kTripleSlots};
    else if (cls == "quad") *t = {&p->quadCount, p->quad, kQuadSlots};
    else if (cls == "aro") *t = {&p->aromaticCount, p->aromatic, kAromaticSlots};
    else if (cls == "lig") *t = {&p->ligandCount, p->quad, kQuadSlots};
    else if (cls == "lp") *t = {&p->lonePairCount, nullptr, 0};
    else return false;
    return true;
}

// "sig 2: 7 0; dbl 1: 8" and "lp -10".
bool parseLists(const char* text, AtomSignature* p) {
    // Cuts the text at semicolons and treats each item by itself. "sig 2: 7 0; dbl 1: 8" sets the
    // single-bond count to 2 with codes 7 and 0, and the double-bond count to 1 with code 8. An
    // empty text changes nothing and succeeds.
    std::string rest = text;
    while (!rest.empty()) {
        const size_t semi = rest.find(';');
        // With no semicolon left, semi is npos and substr takes all that remains; the next line
        // then empties rest, which ends the loop.
        std::string item = rest.substr(0, semi);
        rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
        const size_t first = item.find_first_not_of(' ');
        // A blank item, such as the one after a closing semicolon, is passed over and is no error.
        if (first == std::string::npos) continue;
        item = item.substr(first);
        const size_t space = item.find(' ');
        // A class word must be followed by a space and a count; a word on its own fails the row.
        if (space == std::string::npos) return false;
        ListTarget t;
        if (!listTarget(p, item.substr(0, space), &t)) return false;
        const size_t colon = item.find(':');
        // The count stands between the space and the colon, or runs to the end when there is no
        // colon: "lp -10" gives -10. Text that is not a number counts as 0 and does not fail the
        // row.
        const std::string countText = item.substr(space + 1, colon == std::string::npos ? std::string::npos : colon - space - 1);
        *t.count = std::atoi(countText.c_str());
        // Without a colon the item is a bare count, as in the lone-pair rows.
        if (colon == std::string::npos) continue;
        std::string codes = item.substr(colon + 1);
        // Counts the codes stored, apart from the count written in the text. The two are not
        // compared: "sig 3: 7" would set the count to 3, fill one slot and leave the others as
        // they were.
        int n = 0;
        size_t pos = 0;
        while (pos < codes.size()) {
            const size_t start = codes.find_first_not_of(' ', pos);
            if (start == std::string::npos) break;
            const size_t end = codes.find(' ', start);
            const std::string word = codes.substr(start, end == std::string::npos ? std::string::npos : end - start);
            int32_t code;
            // The capacity is checked before the code is stored, so a list that is too long fails
            // the row and does not run into the next field.
            if (!parseCode(word, &code) || n >= t.capacity) return false;
            t.slots[n++] = code;
            // Going on from the space after the word, not past it, is enough, because the next
            // search skips any run of spaces.
            pos = end == std::string::npos ? codes.size() : end;
        }
    }
    return true;
}

// Rebuilds aromD from its built-in rows. The whole array is cleared first, so rules added at run
// time disappear and the fields not set below are zero.
void resetAromRules() {
    std::memset(aromD, 0, sizeof aromD);
    const int n = static_cast<int>(sizeof(kAromDBuiltin) / sizeof(kAromDBuiltin[0]));
    for (int r = 0; r < n; ++r) {
        const AromRuleRow& src = kAromDBuiltin[r];
        AromTypeRule& dst = aromD[r];
        // Copies at most one character less than the field holds; with the array cleared before,
        // the pattern always ends in a zero byte, unlike the eight-byte names.
        std::strncpy(dst.pattern, src.pattern, sizeof dst.pattern - 1);
        setName(dst.target.name, src.symbol);
        // Only name, type and priority of the target are set. Its neighbour pattern stays zero, as
        // an aromatic rule selects by the fields below.
        dst.target.type = src.type;
        // The aromatic type must win over the neighbourhood rules (priority
        // up to 5) that typed the ring atom before the ring was seen, and an
        // atom shared by a five- and a six-membered aromatic ring keeps its
        // five-ring type whatever the ring order.
        dst.target.priority = src.ringSize == 5 ? kAromaticTargetPriority + 1 : kAromaticTargetPriority;
        dst.element = src.element;
        dst.ringSize = src.ringSize;
        dst.position = src.position;
        dst.cationic = src.cationic;
        dst.anionic = src.anionic;
        dst.special = src.special;
    }
    // A ring size of -1 marks the end of the rules. It takes the row after the last built-in one,
    // index 64, so aromD must be longer than the built-in list.
    aromD[n].ringSize = -1;
}

// The tables hold their built-in rows from program start.
struct InitialTables {
    // Runs before main, as part of static initialisation. The object stands after all tables of
    // this source, so these are ready by then. The call also reaches rebuildMmffRuleIndex, which
    // must therefore not depend on static objects of other sources that have constructors, since
    // their order is not fixed.
    InitialTables() { resetMmffTypeTables(); }
} gInitialTables;

}  // namespace

// Turns one readable row into the form used for matching. It returns false when the class list is
// malformed; out then holds the name, type, element, total and priority and whatever part of the
// lists was read before the failure.
bool parseRuleRow(const RuleRow& row, TypeTemplate* out) {
    // Classes that the row does not mention must count as 0, and parseLists writes only those it
    // finds.
    std::memset(out, 0, sizeof *out);
    setName(out->name, row.symbol);
    out->type = row.type;
    // The element column is copied as it stands, so negative codes and the end marks of the tables
    // pass through unchanged.
    out->pattern.element = row.element;
    out->pattern.total = row.total;
    out->priority = row.priority;
    return parseLists(row.lists, &out->pattern);
}

// Puts every table back to its built-in state and drops all changes made at run time. The tables
// are shared by the whole program, so no typing may be under way in another thread meanwhile.
void resetMmffTypeTables() {
    const int tables = static_cast<int>(sizeof(kTables) / sizeof(kTables[0]));
    for (int t = 0; t < tables; ++t) {
        const BuiltinTable& table = kTables[t];
        // Clears the full capacity and not just the built-in rows, so that rows appended at run
        // time do not outlive the reset.
        std::memset(table.rows, 0, sizeof(TypeTemplate) * table.capacity);
        // The index t picks the table and its source rows together, which is why both lists need
        // the same order.
        for (int r = 0; r < table.builtinRows; ++r) parseRuleRow(kTableRows[t][r], &table.rows[r]);
    }
    std::memset(xTypeMap, 0, sizeof xTypeMap);
    // Must follow the memset, which would wipe the mark; with the mark in row 0 a scan stops at
    // once.
    xTypeMap[0].pattern.element = kMarkerTableEnd;
    resetAromRules();
    // Comes last because the index has to reflect the rows as they stand after all tables are
    // refilled. Code that changes a table in another way has to see to the index itself.
    rebuildMmffRuleIndex();
}

// Gives 20 at present: the four maps, the nine st tables, the ring carbons and the six single
// targets. xTypeMap and aromD are not among them.
int builtinTableCount() { return static_cast<int>(sizeof(kTables) / sizeof(kTables[0])); }

// The index is not checked and must lie between 0 and builtinTableCount() - 1. The reference is to
// static data and stays good for the whole run, but the rows it points to change with every reset.
const BuiltinTable& builtinTable(int index) { return kTables[index]; }

// Counts the rules without the end row that resetAromRules adds, so it is also the index of that
// row after a reset.
int builtinAromRuleCount() { return static_cast<int>(sizeof(kAromDBuiltin) / sizeof(kAromDBuiltin[0])); }
