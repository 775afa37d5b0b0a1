// Regression objects of a list's spreadsheet.
#include "CLMacGUI/properties/Regression.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/sheet/Spreadsheet.h"

namespace {

// Longest line asked of Msgets; the buffer in RegObjectMakeFromString adds one character.
constexpr int kRegLineMax = 1024;

// Frees a column and all that follow it. The next pointer is read first, since the column is gone
// after the last free.
void freeChain(RegColumn* column) {
    while (column) {
        RegColumn* next = column->next;
        std::free(column->title);
        std::free(column->values);
        std::free(column);
        column = next;
    }
}

// Null matches nothing, not even another null, so the untitled error column of an unweighted fit
// is never found by title.
bool sameTitle(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// The list's count is current, while rowCount is the size the arrays had at the last
// RegObjectFitRows.
int listRows(const RegObject* r) { return r->list ? r->list->count : r->rowCount; }

// Grows a column to n values; new values are unset. False when memory runs out.
bool growColumn(RegColumn* column, int n) {
    if (column->rowCount >= n) return true;
    // On failure realloc leaves the old block valid, so the column keeps its values and row count.
    double* values = static_cast<double*>(std::realloc(column->values, static_cast<size_t>(n) * sizeof(double)));
    if (!values) return false;
    for (int i = column->rowCount; i < n; ++i) values[i] = kPropNoValue;
    column->values = values;
    column->rowCount = n;
    return true;
}

bool usable(double v) { return !propIsNoValue(v); }

// Sum of squared residuals over the used rows, unweighted.
double residualSquares(const RegObject* r) {
    // Needs coefficients and a row map from the same fit. With coefficients 1 and 2, a term value
    // of 3 and a dependent value of 8, the fitted value is 7 and the row adds 1.
    double ssr = 0;
    for (int i = 0; i < r->rowCount; ++i) {
        if (r->rowMap[i] < 0) continue;
        double fit = r->coefficients[0];
        for (int k = 0; k < r->termCount; ++k) fit += r->coefficients[k + 1] * r->terms[k]->values[i];
        const double d = r->dependent->values[i] - fit;
        ssr += d * d;
    }
    return ssr;
}

// Returns a string the regression owns and frees, or null. With a list the label comes from its
// free labels, by default built on "Fit"; without one it is a plain copy. The old label is not
// touched here, so a caller replacing it must release it first.
char* releaseAndReserve(RegObject* r, const char* wanted) {
    FreeLabelList* labels = r->list ? &r->list->labels : nullptr;
    if (!labels) return wanted ? strdup(wanted) : strdup("Fit1");
    if (!wanted) return LabelGetNextFreeString(labels, "Fit");
    return OVLabelNextFreeIndexedString(labels, wanted);
}

}  // namespace

// calloc leaves all pointers null, so RegObjectDelete can clean up after any step that fails. The
// error column exists from the start without a title, which means an unweighted fit;
// RegObjectComputeCoefficients relies on it being there.
RegObject* RegObjectNew(_MoleculeList* list, const char* label) {
    if (!list) return nullptr;
    // The caller keeps the regression in the list's spreadsheet slot
    // (SpreadsheetRec::regression), which frees it with the sheet.
    RegObject* r = static_cast<RegObject*>(std::calloc(1, sizeof(RegObject)));
    if (!r) return nullptr;
    r->dirty = 1;
    r->list = list;
    r->rowCount = list->count;
    // At least one entry is requested, so that a null result means memory ran out and not an empty
    // list.
    r->rowMap = static_cast<int32_t*>(std::calloc(static_cast<size_t>(r->rowCount > 0 ? r->rowCount : 1), sizeof(int32_t)));
    if (r->rowMap) RegObjectAddColumn(r, &r->errorColumn, nullptr);
    if (r->rowMap && r->errorColumn) r->label = releaseAndReserve(r, label);
    if (!r->rowMap || !r->errorColumn || !r->label) {
        RegObjectDelete(&r);
        return nullptr;
    }
    return r;
}

// Also accepts a half-built object. It clears the caller's pointer, so a second call does nothing.
void RegObjectDelete(RegObject** regression) {
    if (!regression || !*regression) return;
    RegObject* r = *regression;
    std::free(r->rowMap);
    freeChain(r->termChain);
    // The array only points at the columns of termChain, which are already freed, so just the
    // array itself goes.
    std::free(r->terms);
    freeChain(r->dependent);
    freeChain(r->errorColumn);
    std::free(r->coefficients);
    std::free(r->stdErrors);
    // The label text is needed to give it back to the list, so this comes before the free.
    if (r->label && r->list) releaseLabel(&r->list->labels, r->label);
    std::free(r->label);
    std::free(r);
    *regression = nullptr;
}

// For the label Fit1 the title is FitVals(Fit1). Longer titles are cut to the buffer.
void RegObjectMakeColumnTitle(const RegObject* regression, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s(%s)", "FitVals", regression->label ? regression->label : "");
}

// Tells whether a sheet column takes part in the regression: the fitted values, a term, the errors
// or the dependent column. Case is ignored, and an empty title gives 0.
int RegObjectColNameIsRegTerm(const RegObject* r, const char* title) {
    if (!r || !title || !*title) return 0;
    char fitted[300];
    RegObjectMakeColumnTitle(r, fitted, sizeof fitted);
    if (sameTitle(title, fitted)) return 1;
    for (int k = 0; k < r->termCount; ++k)
        if (sameTitle(title, r->terms[k]->title)) return 1;
    if (sameTitle(title, r->errorColumn ? r->errorColumn->title : nullptr)) return 1;
    return sameTitle(title, r->dependent ? r->dependent->title : nullptr);
}

// Keeps the regression attached to a sheet column that is renamed. Every matching column changes,
// as the same title may serve in more than one role, and the object is marked dirty.
void RegObjectModifyTermTitle(RegObject* r, const char* oldTitle, const char* newTitle) {
    if (!r || !oldTitle || !*oldTitle || !newTitle || !*newTitle) return;
    auto rename = [&](RegColumn* column) {
        if (!column || !sameTitle(column->title, oldTitle)) return;
        // Copying before freeing keeps the old title when memory runs out.
        if (char* copy = strdup(newTitle)) {
            std::free(column->title);
            column->title = copy;
            r->dirty = 1;
        }
    };
    for (int k = 0; k < r->termCount; ++k) rename(r->terms[k]);
    rename(r->errorColumn);
    rename(r->dependent);
}

// Appends to the term chain, the dependent or the error chain. All memory is obtained before
// anything is linked, so on failure the chain and the term array stay as they were. New values are
// unset and must be filled before a fit.
RegColumn* RegObjectAddColumn(RegObject* r, RegColumn** chain, const char* title) {
    r->dirty = 1;
    RegColumn* column = static_cast<RegColumn*>(std::calloc(1, sizeof(RegColumn)));
    if (!column) return nullptr;
    column->title = title ? strdup(title) : nullptr;
    column->values = static_cast<double*>(std::malloc(static_cast<size_t>(r->rowCount > 0 ? r->rowCount : 1) * sizeof(double)));
    // The address of the chain, not its content, decides whether the term array has to be rebuilt.
    const bool isTerms = chain == &r->termChain;
    RegColumn** terms = isTerms ? static_cast<RegColumn**>(std::malloc(static_cast<size_t>(r->termCount + 1) * sizeof(RegColumn*))) : nullptr;
    if ((title && !column->title) || !column->values || (isTerms && !terms)) {
        std::free(terms);
        freeChain(column);
        return nullptr;
    }
    column->rowCount = r->rowCount;
    for (int i = 0; i < r->rowCount; ++i) column->values[i] = kPropNoValue;
    RegColumn** link = chain;
    while (*link) link = &(*link)->next;
    *link = column;
    if (isTerms) {
        int k = 0;
        // Terms stay in the order they were added; coefficient k + 1 belongs to terms[k], and
        // coefficient 0 is the constant.
        for (RegColumn* c = r->termChain; c; c = c->next) terms[k++] = c;
        std::free(r->terms);
        r->terms = terms;
        r->termCount = k;
    }
    return column;
}

// Rows are only ever added. When the list grows from 3 to 5 rows, the two new ones are mapped to
// -1 and their column values are unset, so they stay out of the statistics until the next fit.
int RegObjectFitRows(RegObject* r) {
    const int n = listRows(r);
    if (n > r->rowCount) {
        int32_t* map = static_cast<int32_t*>(std::realloc(r->rowMap, static_cast<size_t>(n) * sizeof(int32_t)));
        if (!map) return kRegMemory;
        r->rowMap = map;
        for (int i = r->rowCount; i < n; ++i) map[i] = -1;
        r->rowCount = n;
    }
    for (RegColumn* chain : {r->termChain, r->dependent, r->errorColumn})
        for (RegColumn* c = chain; c; c = c->next)
            if (!growColumn(c, r->rowCount)) return kRegMemory;
    return 0;
}

// Solves the normal equations of a weighted linear fit with a constant term. The old results are
// dropped first, so after an error return the coefficients are null and the functions that read
// the fit report an error.
int RegObjectComputeCoefficients(RegObject* r) {
    std::free(r->coefficients);
    std::free(r->stdErrors);
    r->coefficients = r->stdErrors = nullptr;
    r->rowsUsed = 0;
    const int T = r->termCount;
    if (T <= 0 || !r->dependent) return kRegDomain;
    if (RegObjectFitRows(r)) return kRegMemory;
    const int n = r->rowCount;

    // Weights: variances from the error column, 1.0 when unweighted.
    double* v = r->errorColumn->values;
    if (!r->errorColumn->title) {
        for (int i = 0; i < n; ++i) v[i] = 1.0;
    } else {
        double smallest = 0;
        for (int i = 0; i < n; ++i) {
            // The sign of an error is dropped, and a missing error counts as zero for now.
            v[i] = usable(v[i]) ? std::fabs(v[i]) : 0.0;
            if (v[i] != 0 && (smallest == 0 || v[i] < smallest)) smallest = v[i];
        }
        for (int i = 0; i < n; ++i) {
            // A zero would divide by zero below, so it takes the smallest nonzero error; if there
            // is none, all become 1. Errors 0.5, 0 and 2 become 0.5, 0.5 and 2, then the variances
            // 0.25, 0.25 and 4. They overwrite the column, so fresh errors are needed before each
            // fit.
            if (smallest == 0) v[i] = 1.0;
            else if (v[i] == 0) v[i] = smallest;
            v[i] *= v[i];
        }
    }

    for (int i = 0; i < n; ++i) {
        bool ok = usable(r->dependent->values[i]);
        for (int k = 0; k < T && ok; ++k) ok = usable(r->terms[k]->values[i]);
        // Used rows are numbered from 0 without gaps. If only the second of three rows lacks a
        // value, the map is 0, -1, 1.
        r->rowMap[i] = ok ? r->rowsUsed++ : -1;
    }
    // At least one degree of freedom must remain: one term and the constant need three used rows.
    if (r->rowsUsed - T - 1 <= 0) return kRegDOF;

    const int m = T + 1;
    if (m > kLUMaxOrder) return kRegMemory;
    std::vector<double> a(static_cast<size_t>(m * m), 0.0), x(static_cast<size_t>(m)), u(static_cast<size_t>(m));
    std::vector<int> index(static_cast<size_t>(m));
    double* b = static_cast<double*>(std::calloc(static_cast<size_t>(m), sizeof(double)));
    double* se = static_cast<double*>(std::calloc(static_cast<size_t>(m), sizeof(double)));
    if (!b || !se) {
        std::free(b);
        std::free(se);
        return kRegMemory;
    }
    // Fills x with a leading 1 for the constant, followed by the term values of row i.
    auto row = [&](int i) {
        x[0] = 1;
        for (int k = 0; k < T; ++k) x[k + 1] = r->terms[k]->values[i];
    };
    for (int i = 0; i < n; ++i) {
        if (r->rowMap[i] < 0) continue;
        row(i);
        const double y = r->dependent->values[i];
        for (int j = 0; j < m; ++j) {
            // Each row is weighted by the inverse of its variance, in the right-hand side and the
            // matrix alike.
            b[j] += y * x[j] / v[i];
            for (int k = 0; k < m; ++k) a[j * m + k] += x[j] * x[k] / v[i];
        }
    }
    double parity;
    ludcmpd(a.data(), m, index.data(), &parity);
    // b enters as the right-hand side and leaves as the solution. The matrix now holds its LU
    // factors, which the standard errors below use again.
    lubksbd(a.data(), m, index.data(), b);
    // Must be set before residualSquares, which reads the coefficients from the object.
    r->coefficients = b;
    const double s2 = residualSquares(r) / (r->rowsUsed - m);
    for (int i = 0; i < n; ++i) {
        if (r->rowMap[i] < 0) continue;
        row(i);
        // Solving for the weighted row shows how much each coefficient moves per unit change of
        // that row's dependent value. The squares, scaled by the residual variance and summed over
        // the rows, give the variances of the coefficients.
        for (int j = 0; j < m; ++j) u[j] = x[j] / v[i];
        lubksbd(a.data(), m, index.data(), u.data());
        for (int j = 0; j < m; ++j) se[j] += s2 * u[j] * u[j];
    }
    for (int j = 0; j < m; ++j) se[j] = std::sqrt(se[j]);
    r->stdErrors = se;
    r->dirty = 0;
    return kRegOK;
}

int RegObjectGetRMSD(const RegObject* r, double* rmsd) {
    *rmsd = kPropNoValue;
    if (!r) return kRegNoLabel;
    // Divides by the degrees of freedom, not the row count: 10 used rows and 2 terms give 7.
    if (!r->coefficients || r->rowsUsed - r->termCount - 1 <= 0) return kRegDomain;
    *rmsd = std::sqrt(residualSquares(r) / (r->rowsUsed - r->termCount - 1));
    return kRegOK;
}

int RegObjectGetRSquared(const RegObject* r, double* rSquared) {
    *rSquared = kPropNoValue;
    if (!r) return kRegNoLabel;
    if (!r->coefficients) return kRegDomain;  // a failed fit has no residuals
    double mean = 0;
    // The mean and the total sum of squares cover the same used rows as the residuals, so that the
    // ratio compares like with like.
    for (int i = 0; i < r->rowCount; ++i)
        if (r->rowMap[i] >= 0) mean += r->dependent->values[i];
    mean /= r->rowsUsed;
    double sst = 0;
    for (int i = 0; i < r->rowCount; ++i)
        if (r->rowMap[i] >= 0) sst += (r->dependent->values[i] - mean) * (r->dependent->values[i] - mean);
    *rSquared = 1 - residualSquares(r) / sst;
    return kRegOK;
}

int RegObjectFitValue(const RegObject* r, int row, double* value) {
    *value = kPropNoValue;
    if (!r) return kRegNoLabel;
    // Rows count from 1 here, while the map and the columns count from 0.
    if (row < 1 || row > r->rowCount) return kRegDomain;
    if (!r->coefficients) return kRegDomain;
    // A row left out of the fit has no fitted value, even if its terms are present.
    if (r->rowMap[row - 1] < 0) return kRegNoValue;
    double fit = r->coefficients[0];
    for (int k = 0; k < r->termCount; ++k) fit += r->coefficients[k + 1] * r->terms[k]->values[row - 1];
    *value = fit;
    return kRegOK;
}

// Only the label and the column titles are stored, not values or coefficients, so a regression
// that is read back must be filled and computed again. The first failed append stops the rest.
int RegObjectWriteToString(const RegObject* r, OVString** text) {
    if (!r) return 0;
    auto key = [&](const char* name, const char* value) {
        const std::string line = std::string("\"\"") + name + "\"=" + (value ? value : "") + "\"\n";
        return AddToOVString(text, line.c_str());
    };
    int s = AddToOVString(text, "BEGIN_REGRESSION\n");
    if (!s) s = key("Label", r->label);
    if (!s && r->dependent) s = key("Dependent", r->dependent->title);
    if (!s && r->errorColumn && r->errorColumn->title) s = key("Error", r->errorColumn->title);
    for (int k = 0; k < r->termCount && !s; ++k) s = key("Independent", r->terms[k]->title);
    if (!s) s = AddToOVString(text, "END_REGRESSION\n");
    return s;
}

int RegObjectMakeFromString(RegObject** slot, _MoleculeList* list, const char** cursor) {
    RegObject* r = nullptr;
    // If the slot is already taken, or no object can be made, r stays null. The lines are then
    // read but not applied, which still moves the cursor behind the block.
    if (!*slot) {
        *slot = RegObjectNew(list, nullptr);
        r = *slot;
    }
    char line[kRegLineMax + 1];
    int status = 0;
    while (*cursor && **cursor && (status = Msgets(cursor, line, kRegLineMax)) == 0) {
        if (strncasecmp(line, "END_REGRESSION", 14) == 0) break;
        if (!r || !quotedLine(line)) continue;
        // "key"=value, or key=value.
        char* p = line;
        std::string keyText;
        if (*p == '"') {
            char* close = std::strchr(p + 1, '"');
            if (!close) continue;
            keyText.assign(p + 1, close);
            p = close + 1;
        } else {
            char* equals = std::strchr(p, '=');
            if (!equals) continue;
            keyText.assign(p, equals);
            p = equals;
        }
        if (*p != '=') continue;
        const char* value = p + 1;
        const char* k = keyText.c_str();
        if (strcasecmp(k, "Label") == 0) {
            // The automatic label from RegObjectNew goes back first; otherwise a stored "Fit1"
            // could collide with the object's own reservation.
            if (r->list) releaseLabel(&r->list->labels, r->label);
            std::free(r->label);
            r->label = releaseAndReserve(r, value);
            if (!r->label) return -108;
        } else if (strncasecmp(k, "Dependent", 9) == 0) {
            if (!RegObjectAddColumn(r, &r->dependent, value)) return -108;
        } else if (strncasecmp(k, "Error", 5) == 0) {
            char* copy = strdup(value);
            if (!copy) return -108;
            // The error column already exists, so only its title is set. Having a title is what
            // makes the fit weighted.
            std::free(r->errorColumn->title);
            r->errorColumn->title = copy;
        } else if (strncasecmp(k, "Independent", 11) == 0) {
            if (!RegObjectAddColumn(r, &r->termChain, value)) return -108;
        }
    }
    // A block without a Dependent line makes no regression.
    if (r && !r->dependent) RegObjectDelete(slot);
    // Running out of text counts as a normal end, just like the END_REGRESSION line.
    return status == kDocEndOfData || status == 0 ? 0 : status;
}

// A sheet holds a single regression, so the selected one is simply the one in its slot, or null.
RegObject* RegObjectGetSelected(_MoleculeList* list) {
    SpreadsheetRec* sheet = SpreadsheetOfList(list);
    return sheet ? sheet->regression : nullptr;
}

// Finds the sheet's regression only if its label matches, ignoring case.
RegObject* RegObjectByName(_MoleculeList* list, const char* label) {
    RegObject* regression = RegObjectGetSelected(list);
    if (!regression || !regression->label || !label || strcasecmp(regression->label, label) != 0) return nullptr;
    return regression;
}
