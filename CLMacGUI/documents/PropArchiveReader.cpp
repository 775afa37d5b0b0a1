// Property archive reader. The archive's writer is kx/PropArchive; this file
// states what the application accepts of it.
//
// Current layout (one record, tokens may run over lines):
//   PROP VALUE|STRING name = value
//   PROP VALUE|STRING name rows [cols] BEGIN values... [END]
//   PROP VALUE|STRING name BYATOM [cols] BEGIN values... [END]
//   PROP VALUE:BYATOM name atoms [cols] BEGIN ...   (engine form; ":tag" ignored)
//   PROP VALUE:SPARSE_ATOMPAIR|:TAGGED ... END      (skipped whole)
// Older layout (line blocks):
//   CHELP|MULLIKEN|NPA, then up to 6 charges a line, atoms in order
//   VIBFREQ, mode count, "freq label" per mode, then 3 floats per atom per
//           mode, up to 9 a line
//   DIPOLE, then "x y z"
#include "CLMacGUI/documents/PropArchiveReader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/model/ModelHooks.h"

namespace {

constexpr size_t kPropLineMax = 256;     // PROP records
constexpr size_t kOldLineMax = 1024;     // older blocks
// 1 << 24 is 16777216 elements. clampCount applies it to rows and columns separately, declareBlock
// to their product.
constexpr int64_t kMaxElements = 1 << 24;  // largest array an archive may declare
constexpr int kMaxModes = 100000;
constexpr uint32_t kEditIsotopes = 0x10;
constexpr int kGeometryLigandPoint = 7;

// Splits the text into lines of at most maxLength characters (longer lines
// go on in the next piece); stops at a line holding "ENDPROPARC".
class LineReader {
public:
    // Keeps a pointer into the text and makes no copy, so the text must outlive the reader. A null
    // text reads as empty.
    LineReader(const char* text, size_t maxLength) : p_(text ? text : ""), max_(maxLength) {}
    // False means the end of the text or of the archive. A blank line gives true with an empty
    // string, so callers must not take an empty line for the end.
    bool next(std::string* line) {
        if (done_ || !*p_) return false;
        size_t n = 0;
        while (p_[n] && p_[n] != '\n' && p_[n] != '\r' && n < max_) ++n;
        line->assign(p_, n);
        p_ += n;
        // A line cut at the length limit goes on in the next piece.
        if (*p_ == '\r') {
            // A carriage return, a line feed or the two together count as one line end, so files
            // from any platform give the same lines.
            ++p_;
            if (*p_ == '\n') ++p_;
        } else if (*p_ == '\n') {
            ++p_;
        }
        // The marker's line is not handed out, and done_ makes later calls fail too, so nothing
        // after the archive is read.
        if (line->find("ENDPROPARC") != std::string::npos) {
            done_ = true;
            return false;
        }
        return true;
    }

private:
    const char* p_;
    size_t max_;
    bool done_ = false;
};

// Fortran writes exponents with D, which strtod does not accept: 1.5D-03 is turned into 1.5E-03
// and gives 0.0015.
double numberValue(const std::string& text) {
    std::string copy = text;
    for (char& c : copy)
        if (c == 'D' || c == 'd') c = 'E';
    return std::strtod(copy.c_str(), nullptr);
}

// --------------------------------------------------------------- tokens

enum TokenKind { kWord, kQuoted, kReal, kInteger, kEquals, kError, kLineEnd };

constexpr unsigned kQualByAtom = 1;
constexpr unsigned kQualSkip = 2;  // pair or tagged entry

// A token starts as kLineEnd, so next() can return an untouched one when the line is used up.
struct Token {
    TokenKind kind = kLineEnd;
    std::string text;
    double value = 0;
    unsigned qualifiers = 0;  // of a type word followed by ':' words
};

// The cast matters: isalnum is undefined for negative char values, which bytes above 127 can be.
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '\\';
}

// Cuts one line into tokens. What it cannot read gives a single kError token and uses up the rest
// of the line; the following call then gives kLineEnd.
class Tokenizer {
public:
    // Points into the caller's string, which must stay alive and unchanged while tokens are taken.
    explicit Tokenizer(const std::string& line) : p_(line.c_str()) {}
    Token next() {
        Token t;
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n') ++p_;
        const char c = *p_;
        if (!c) return t;
        // The test for the end of the line has to come before this, because strchr also finds the
        // terminating zero of its list.
        if (std::strchr(".+-0123456789", c)) {
            const int kind = parseNumeric(&p_, &t.text);
            if (kind == kPropNumberError) return skipLine();
            t.kind = kind == kPropNumberInteger ? kInteger : kReal;
            t.value = numberValue(t.text);
            return t;
        }
        if (c == '"') {
            ++p_;
            // \" is a quote; \\ a backslash, as the engines' writer escapes it.
            while (*p_ && *p_ != '"') {
                if (*p_ == '\\' && (p_[1] == '"' || p_[1] == '\\')) ++p_;
                t.text += *p_++;
            }
            // A quoted text cannot run over a line end; without its closing quote the rest of the
            // line is lost as an error.
            if (*p_ != '"') return skipLine();
            ++p_;
            t.kind = kQuoted;
            return t;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            readWord(&t.text);
            t.kind = kWord;
            // Engine form "VALUE:BYATOM:tag": qualifiers joined by ':' or ';'.
            while ((*p_ == ':' || *p_ == ';') && std::isalpha(static_cast<unsigned char>(p_[1]))) {
                ++p_;
                std::string qualifier;
                readWord(&qualifier);
                // Qualifiers set bits and are not kept as text. One that is not named here, such
                // as a tag, is read and has no effect.
                if (strcasecmp(qualifier.c_str(), "BYATOM") == 0) t.qualifiers |= kQualByAtom;
                else if (strcasecmp(qualifier.c_str(), "SPARSE_ATOMPAIR") == 0 ||
                         strcasecmp(qualifier.c_str(), "BYBOND") == 0 ||
                         strcasecmp(qualifier.c_str(), "TAGGED") == 0)
                    t.qualifiers |= kQualSkip;
            }
            return t;
        }
        if (c == '=') {
            ++p_;
            t.kind = kEquals;
            return t;
        }
        return skipLine();
    }

private:
    // A backslash before a quote is dropped and the quote kept, so O5\" is read as O5\"'s plain
    // form, O5 followed by a quote. Other backslashes stay in the word.
    void readWord(std::string* out) {
        while (isWordChar(*p_)) {
            if (*p_ == '\\' && p_[1] == '"') ++p_;
            *out += *p_++;
        }
    }
    // Moves to the terminating zero rather than past it, so the next call finds the end of the
    // line.
    Token skipLine() {
        p_ += std::strlen(p_);
        Token t;
        t.kind = kError;
        return t;
    }
    const char* p_;
};

// Only bare words match, so a quoted "END" among string values is data and does not end a record.
// Case is ignored.
bool isWord(const Token& t, const char* word) {
    return t.kind == kWord && strcasecmp(t.text.c_str(), word) == 0;
}
bool isNumber(const Token& t) { return t.kind == kReal || t.kind == kInteger; }

// Written as a negated test so that a NaN also gives 1. Zero and negative counts become 1 as well,
// so the arrays built from these counts have at least one element.
int clampCount(double value) {
    if (!(value >= 1)) return 1;
    return value > kMaxElements ? static_cast<int>(kMaxElements) : static_cast<int>(value);
}

// --------------------------------------------------------------- records

class RecordReader {
public:
    // Collects the atoms that by-atom values are dealt out to, in centre order. Without a main
    // structure the list stays empty, and begin() then refuses by-atom blocks.
    explicit RecordReader(_Molecule* molecule) : molecule_(molecule) {
        if (molecule->main)
            for (int32_t i = 0; i < molecule->main->centreCount; ++i)
                if (molecule->main->centres[i]->geometry != kGeometryLigandPoint)
                    atoms_.push_back(molecule->main->centres[i]);
    }

    // A state machine fed one token at a time. State lives in the members and line ends are not
    // fed, so a record may run over lines. PROP VALUE Q 2 3 BEGIN goes through the name to rows 2
    // and columns 3, and then waits for six numbers.
    void feed(const Token& t) {
        switch (state_) {
        case kIdle:
            if (isWord(t, "PROP")) state_ = kAfterProp;
            return;
        case kAfterProp:
            numeric_ = isWord(t, "VALUE");
            if (!numeric_ && !isWord(t, "STRING")) return idle(t);
            byAtom_ = (t.qualifiers & kQualByAtom) != 0;
            // Set aside before the name is read, as the rest of such an entry follows another
            // layout.
            if (t.qualifiers & kQualSkip) {
                state_ = kSkip;
                return;
            }
            state_ = kName;
            return;
        case kName:
            if (t.kind != kWord && t.kind != kQuoted) return idle(t);
            name_ = t.text;
            state_ = kAfterName;
            return;
        case kAfterName:
            if (t.kind == kEquals && !byAtom_) {
                state_ = kSingle;
                return;
            }
            // In a by-atom entry this number is read to keep the place but does not size anything:
            // begin() goes by the collected atoms.
            if (t.kind == kInteger) {  // rows; the atom count of an engine by-atom entry
                rows_ = clampCount(t.value);
                state_ = kAfterRows;
                return;
            }
            if (isWord(t, "BYATOM")) {
                byAtom_ = true;
                state_ = kAfterRows;
                return;
            }
            return idle(t);
        case kSingle:
            if (numeric_ && isNumber(t)) {
                // The array is handed to the property list and is not freed here.
                double* value = static_cast<double*>(std::malloc(sizeof(double)));
                if (value) {
                    *value = t.value;
                    propDeclareValue(&molecule_->properties, name_.c_str(), 1, 1, value);
                }
            } else if (!numeric_ && t.kind == kQuoted) {
                char** strings = static_cast<char**>(std::calloc(1, sizeof(char*)));
                if (strings) {
                    strings[0] = strdup(t.text.c_str());
                    propDeclareString(&molecule_->properties, name_.c_str(), 1, 1, strings);
                }
            }
            state_ = kIdle;
            return;
        case kAfterRows:
            if (t.kind == kInteger) {
                cols_ = clampCount(t.value);
                state_ = kExpectBegin;
                return;
            }
            // The column count is optional: a name followed by 5 BEGIN declares 5 rows of 1
            // column.
            cols_ = 1;
            if (isWord(t, "BEGIN")) return begin();
            return idle(t);
        case kExpectBegin:
            if (isWord(t, "BEGIN")) return begin();
            return idle(t);
        case kValues:
            return value(t);
        case kSkip:
            // A pair or tagged entry runs through its END (or up to the next record).
            if (isWord(t, "END")) state_ = kIdle;
            else if (isWord(t, "PROP")) state_ = kAfterProp;
            return;
        }
    }

private:
    enum State { kIdle, kAfterProp, kName, kAfterName, kSingle, kAfterRows, kExpectBegin, kValues, kSkip };

    // Leaves the record; the token that did not fit is read again as idle.
    void idle(const Token& t) {
        state_ = kIdle;
        rows_ = 1;
        cols_ = 1;
        byAtom_ = false;
        target_ = nullptr;
        // The call goes only one level deep, because kIdle returns for every token. Feeding the
        // token again matters when it is PROP: the next record then starts even though this one
        // broke off.
        feed(t);
    }

    // Creates and declares the array that the values fill.
    bool declareBlock(PropRec** list, int rows) {
        target_ = nullptr;
        // Rows and columns can each reach 1 << 24, so the product is formed in 64 bits before it
        // is compared with the limit.
        const int64_t n = static_cast<int64_t>(rows) * cols_;
        if (n > kMaxElements) return false;
        if (numeric_) {
            double* values = static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
            if (!values) return false;
            // Elements that the archive does not supply keep this mark. In the string case calloc
            // leaves them null.
            for (int64_t i = 0; i < n; ++i) values[i] = kPropNoValue;
            propDeclareValue(list, name_.c_str(), rows, cols_, values);
        } else {
            char** strings = static_cast<char**>(std::calloc(static_cast<size_t>(n), sizeof(char*)));
            if (!strings) return false;
            propDeclareString(list, name_.c_str(), rows, cols_, strings);
        }
        // Values are stored through the record found in the list, so the block counts as declared
        // only if the name can be looked up.
        target_ = propFind(*list, name_.c_str());
        filled_ = 0;
        return target_ != nullptr;
    }

    // A by-atom block declares the property on the first atom only; value() declares it on each
    // following atom when the one before is full. If the values stop early, later atoms do not get
    // the property.
    void begin() {
        bool ok;
        if (byAtom_) {
            atom_ = 0;
            ok = !atoms_.empty() && declareBlock(&atoms_[0]->properties, 1);
        } else {
            ok = declareBlock(&molecule_->properties, rows_);
        }
        if (!ok) {
            state_ = kIdle;
            return;
        }
        state_ = kValues;
    }

    void value(const Token& t) {
        // A token of the wrong type ends the block and is read again as idle. END is such a token,
        // which is why it may be left out.
        if (numeric_ ? !isNumber(t) : t.kind != kQuoted) return idle(t);
        const int64_t n = static_cast<int64_t>(target_->rows) * target_->cols;
        if (numeric_) target_->values[filled_] = t.value;
        else target_->strings[filled_] = strdup(t.text.c_str());
        if (++filled_ < n) return;
        // With 2 columns, values 1 and 2 fill the first atom, 3 and 4 the second, and so on. After
        // the last atom the reader is idle, and surplus values are ignored.
        if (byAtom_ && ++atom_ < atoms_.size() && declareBlock(&atoms_[atom_]->properties, 1)) return;
        state_ = kIdle;
        byAtom_ = false;
        target_ = nullptr;
    }

    _Molecule* molecule_;
    std::vector<_Center*> atoms_;  // atoms of the main structure that are not ligand points
    State state_ = kIdle;
    bool numeric_ = true;
    bool byAtom_ = false;
    std::string name_;
    int rows_ = 1;
    int cols_ = 1;
    // Set while the state is kValues; value() uses it without a test.
    PropRec* target_ = nullptr;
    // The next element to fill in the current block; declareBlock sets it back to 0 for each atom.
    int64_t filled_ = 0;
    size_t atom_ = 0;
};

// --------------------------------------------------------------- older layout

bool startsWith(const std::string& line, const char* word) {
    // Compares the beginning of the line without regard to case. Leading blanks are not skipped,
    // so an indented keyword does not match.
    return strncasecmp(line.c_str(), word, std::strlen(word)) == 0;
}

// The shortened CHEL lets any keyword with that beginning count as an electrostatic potential
// charge block.
int chargeKindOf(const std::string& line) {
    if (startsWith(line, "CHEL")) return kChargeESP;
    if (startsWith(line, "MULLIKEN")) return kChargeMulliken;
    if (startsWith(line, "NPA")) return kChargeNatural;
    return -1;
}

// A line that opens a block or a record: it ends a charge block.
bool isBlockStart(const std::string& line) {
    return chargeKindOf(line) >= 0 || startsWith(line, "VIBFREQ") || startsWith(line, "END") ||
           startsWith(line, "PROP") || startsWith(line, "DIPOLE");
}

// Charges and dipoles are tested as text before they are scanned, so that a NaN in the line is
// caught before any of its numbers is used.
bool holdsNan(const std::string& line) { return strcasestr(line.c_str(), "nan") != nullptr; }

// Goes through the text line by line and lets a method take over at each known header. The methods
// draw their lines from the same LineReader, so the place in the text is shared. PROP records are
// passed over here; parseProperty reads them in a run of its own.
class OldReader {
public:
    OldReader(_Molecule* molecule, const char* text) : m_(molecule), lines_(text, kOldLineMax) {}

    int run() {
        // Cleared first, so a text without these blocks does not leave an earlier archive's modes
        // or dipole marked as present.
        m_->vibration.present = 0;
        m_->archive.dipolePresent = 0;
        std::string line;
        bool have = lines_.next(&line);
        while (have) {
            const int kind = chargeKindOf(line);
            int status = 0;
            bool reread = false;  // the block stopped on a header line
            if (kind >= 0) status = chargeBlock(kind, &line, &reread);
            else if (startsWith(line, "VIBFREQ")) status = vibrationBlock();
            else if (startsWith(line, "DIPOLE")) dipole();
            if (status) return status;
            // When a charge block stopped on a header, line already holds that header; reading on
            // would lose the block it opens.
            if (!reread) have = lines_.next(&line);
        }
        // Comes after the whole text, when the dipole is final. It does nothing if none was found.
        PropLoadDipoleOrientMatrix(m_);
        return 0;
    }

private:
    int atomCount() const { return m_->main ? m_->main->centreCount : 0; }
    _Center* atom(int i) const { return m_->main->centres[i]; }

    // Reads the lines of a charge block; a line that opens another block
    // ends it and is left in *line for the caller.
    int chargeBlock(int kind, std::string* line, bool* reread) {
        int a = 0;
        while (a < atomCount()) {
            // Passed over before a line is asked for, so ligand points at the end of the list do
            // not swallow a line that belongs to the next block.
            if (atom(a)->geometry == kGeometryLigandPoint) {
                ++a;
                continue;
            }
            if (!lines_.next(line)) return 0;  // the text ended: charges read so far stay
            if (isBlockStart(*line)) {
                *reread = true;
                return 0;
            }
            if (holdsNan(*line)) {
                // One NaN discards this kind of charge for the atoms done so far, both the
                // property and the atom's pointer in chargeProps.
                for (int i = 0; i <= a && i < atomCount(); ++i) {
                    propDelete(&atom(i)->properties, kChargePropNames[kind]);
                    atom(i)->chargeProps[kind] = nullptr;
                }
                // The rest of the block is read and dropped up to the next header, which is left
                // for run().
                while (lines_.next(line))
                    if (isBlockStart(*line)) {
                        *reread = true;
                        return 0;
                    }
                return 0;
            }
            float q[6];
            // A blank line gives -1 and a line of words 0; neither enters the loop below, and the
            // next line is tried for the same atom.
            const int n = std::sscanf(line->c_str(), "%f %f %f %f %f %f", &q[0], &q[1], &q[2], &q[3], &q[4], &q[5]);
            int used = 0;
            while (a < atomCount() && used < n) {
                if (atom(a)->atomicNumber == 0) addChargeProperty(atom(a), 0.0, kind);
                else addChargeProperty(atom(a), q[used++], kind);
                ++a;
            }
        }
        return 0;
    }

    int vibrationBlock() {
        if (m_->editFlags & kEditIsotopes) return 0;  // the modes no longer fit the masses
        std::string line;
        // The text ended right after the header. The 404 goes up through run(), and
        // loadPropArchiveText then leaves out the PROP records.
        if (!lines_.next(&line)) return 404;
        const long modes = std::strtol(line.c_str(), nullptr, 10);
        const int atoms = atomCount();
        if (modes < 1 || modes > kMaxModes || atoms < 1) return 0;
        const size_t n = static_cast<size_t>(modes);
        // Three floats for every centre in every mode, ligand points included, so a vector can be
        // found from the centre's index. calloc makes atoms without data stay at rest.
        float* vectors = static_cast<float*>(std::calloc(n * static_cast<size_t>(atoms) * 3, sizeof(float)));
        if (!vectors) return memoryFailure("An error occurred while trying to reserve memory for the vibration modes.");
        char** labels = static_cast<char**>(std::calloc(n, sizeof(char*)));
        if (!labels) {
            std::free(vectors);
            return memoryFailure("An error occurred while trying to reserve memory for the vibration mode labels.");
        }
        double* frequencies = static_cast<double*>(std::malloc(n * sizeof(double)));
        if (!frequencies) {
            std::free(vectors);
            std::free(labels);
            return memoryFailure("An error occurred while trying to reserve memory for the vibration freq values.");
        }
        for (size_t i = 0; i < n; ++i) frequencies[i] = kPropNoValue;
        propDeclareString(&m_->properties, "FREQ_LAB", static_cast<int>(modes), 1, labels);
        propDeclareValue(&m_->properties, "FREQ_VAL", static_cast<int>(modes), 1, frequencies);
        // The arrays now belong to the property list, so they are fetched back by name before
        // being filled. Either may come back null, hence the tests in the loop.
        labels = propGetStringArray(m_->properties, "FREQ_LAB");
        frequencies = propGetValueArray(m_->properties, "FREQ_VAL");
        for (size_t i = 0; i < n && lines_.next(&line); ++i) {
            char label[64] = "";
            double frequency = 0;
            // A line without a label still gives its frequency. The width 63 leaves room for the
            // terminating zero in label.
            if (std::sscanf(line.c_str(), "%lf %63s", &frequency, label) >= 1 && frequencies) frequencies[i] = frequency;
            if (labels) {
                // Labels are stored with a blank on each side, so A1 becomes " A1 ".
                const std::string padded = std::string(" ") + label + " ";
                labels[i] = strdup(padded.c_str());
            }
        }
        // The old vectors are released only now, when nothing more can fail, and the mode count
        // changes along with the new ones.
        std::free(m_->vibration.vectors);
        m_->vibration.vectors = vectors;
        m_->vibration.modeCount = static_cast<int32_t>(modes);
        float triple[9];
        // Numbers in triple and the number already used. Both live outside the mode loop, so one
        // line may hold the last atoms of a mode and the first of the next.
        int have = 0, used = 0;
        bool ended = false;
        for (size_t mode = 0; mode < n && !ended; ++mode) {
            for (int a = 0; a < atoms; ++a) {
                // A ligand point has no triple in the text. Other atoms of atomic number 0 do and
                // are not skipped.
                if (atom(a)->atomicNumber == 0 && atom(a)->geometry == kGeometryLigandPoint) continue;
                // A new line is read when no whole triple is left. Nine numbers serve three atoms:
                // used goes 3, 6, 9, and then have - used is 0. One or two left over are dropped.
                if (have - used < 3) {
                    if (!lines_.next(&line)) {
                        ended = true;
                        break;
                    }
                    have = std::sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %f", &triple[0], &triple[1], &triple[2],
                                       &triple[3], &triple[4], &triple[5], &triple[6], &triple[7], &triple[8]);
                    if (have < 0) have = 0;
                    used = 0;
                    if (have < 3) continue;  // no triple on this line: this atom stays at rest
                }
                // Modes follow one another, each with all centres. With 5 centres, mode 1 and
                // centre 2 start at (1 * 5 + 2) * 3 = 21.
                float* v = vectors + (mode * static_cast<size_t>(atoms) + static_cast<size_t>(a)) * 3;
                v[0] = triple[used];
                v[1] = triple[used + 1];
                v[2] = triple[used + 2];
                used += 3;
            }
        }
        m_->vibration.present = 1;
        return 0;
    }

    int memoryFailure(const char* message) {
        OVModelAlert(kAlertNoteAlert, message, nullptr, nullptr, nullptr, nullptr, 0);
        return -108;
    }

    // The line is scanned into a local array, so a short or unreadable one leaves the stored
    // dipole and its flag as they were.
    void dipole() {
        std::string line;
        if (!lines_.next(&line) || holdsNan(line)) return;
        double d[3];
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &d[0], &d[1], &d[2]) < 3) return;
        std::memcpy(m_->archive.dipole, d, sizeof d);
        m_->archive.dipolePresent = 1;
    }

    _Molecule* m_;
    LineReader lines_;
};

}  // namespace

// --------------------------------------------------------------- numbers

int parseNumeric(const char** cursor, std::string* text) {
    // Reads the longest number at the cursor and leaves the cursor on the first character after
    // it; on an error the cursor stays on the character that did not fit. The text gets the
    // accepted characters, which numberValue then converts.
    enum { kStart, kSigned, kInt, kPoint, kFraction, kExponent, kExpSign, kExpDigits } state = kStart;
    const char* p = *cursor;
    text->clear();
    auto isSign = [](char c) { return c == '+' || c == '-'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    auto isExp = [](char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; };
    int kind = kPropNumberError;
    for (;;) {
        const char c = *p;
        switch (state) {
        case kStart:
            // A number starting with a point gets a leading zero in the text, here and after a
            // sign: .5 becomes 0.5 and -.5 becomes -0.5.
            if (isSign(c)) state = kSigned;
            else if (isDigit(c)) state = kInt;
            else if (c == '.') { *text += '0'; state = kPoint; }
            else { *cursor = p; return kPropNumberError; }
            *text += c;
            ++p;
            continue;
        case kSigned:
            if (isDigit(c)) state = kInt;
            else if (c == '.') { *text += '0'; state = kPoint; }
            else { *cursor = p; return kPropNumberError; }
            *text += c;
            ++p;
            continue;
        case kInt:
            if (isDigit(c)) { *text += c; ++p; continue; }
            if (c == '.') { *text += c; ++p; state = kPoint; continue; }
            kind = kPropNumberInteger;
            break;
        case kPoint:
            if (isDigit(c)) { *text += c; ++p; state = kFraction; continue; }
            // A point with no digits after it still makes the number real, so 3. is not taken for
            // a row or column count.
            kind = kPropNumberReal;
            break;
        case kFraction:
            if (isDigit(c)) { *text += c; ++p; continue; }
            if (isExp(c)) { *text += c; ++p; state = kExponent; continue; }
            kind = kPropNumberReal;
            break;
        case kExponent:
            if (isSign(c)) { *text += c; ++p; state = kExpSign; continue; }
            if (isDigit(c)) { *text += c; ++p; state = kExpDigits; continue; }
            // An exponent letter without digits is not part of the number. In 1.5Ex the E is taken
            // off the text and the cursor goes back to it.
            text->pop_back();
            --p;
            kind = kPropNumberReal;
            break;
        case kExpSign:
            if (isDigit(c)) { *text += c; ++p; state = kExpDigits; continue; }
            // Here both the letter and the sign are given back: 1.5E+x yields 1.5, with the cursor
            // on the E.
            text->resize(text->size() - 2);
            p -= 2;
            kind = kPropNumberReal;
            break;
        case kExpDigits:
            if (isDigit(c)) { *text += c; ++p; continue; }
            kind = kPropNumberReal;
            break;
        }
        break;
    }
    *cursor = p;
    return kind;
}

// --------------------------------------------------------------- entry points

void parseProperty(_Molecule* molecule, const char* text) {
    if (!molecule || !text) return;
    // One reader serves the whole text, because it carries the unfinished record from line to
    // line, while each line gets a tokenizer of its own.
    RecordReader reader(molecule);
    LineReader lines(text, kPropLineMax);
    std::string line;
    while (lines.next(&line)) {
        Tokenizer tokens(line);
        // Error tokens are fed as well; they make the reader leave a record whose line could not
        // be read.
        for (Token t = tokens.next(); t.kind != kLineEnd; t = tokens.next()) reader.feed(t);
    }
}

int readOldProparcData(_Molecule* molecule, const char* text) {
    if (!molecule) return 0;
    return OldReader(molecule, text).run();
}

void CheckForMMDipoleProperty(_Molecule* molecule) {
    if (!molecule) return;
    const PropRec* record = propFind(molecule->properties, "MM_DIPOLE");
    if (!record || !record->values || record->rows < 3 || record->cols < 1) return;
    // Stepping by the column count takes the first column of rows 0 to 2: elements 0, 1, 2 with
    // one column, and 0, 2, 4 with two.
    for (int i = 0; i < 3; ++i) molecule->archive.dipole[i] = record->values[i * record->cols];
    molecule->archive.dipolePresent = 1;
    PropLoadDipoleOrientMatrix(molecule);
}

void PropLoadDipoleOrientMatrix(_Molecule* molecule) {
    if (!molecule) return;
    PropArchiveState& a = molecule->archive;
    if (!a.dipolePresent) return;
    const double* d = a.dipole;
    // A zero vector has no direction to turn, so it counts as no dipole. This also keeps the
    // division below from dividing by zero.
    if (d[0] == 0 && d[1] == 0 && d[2] == 0) {
        a.dipolePresent = 0;
        return;
    }
    const double magnitude = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    a.dipoleMagnitude = magnitude;
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // If the magnitude is not finite, the components are kept undivided and the matrix stays the
    // identity.
    const bool normalised = std::isfinite(magnitude) && magnitude > 0;
    for (int i = 0; i < 3; ++i) a.dipoleUnit[i] = normalised ? d[i] / magnitude : d[i];
    if (normalised) {
        const double* u = a.dipoleUnit;
        // Axis u x z, angle between u and z.
        double axis[3] = {u[1], -u[0], 0.0};
        // The length of u x z is the sine of the angle and the z component of u its cosine, so no
        // angle has to be computed.
        const double s = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1]);
        const double c = u[2];
        // Close to the z axis the cross product is too short to be normalised. A dipole along +z
        // keeps the identity, and one along -z takes the branch below.
        if (s > 1e-12) {
            for (double& x : axis) x /= s;
            const double t = 1 - c;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) r[i][j] = t * axis[i] * axis[j] + (i == j ? c : 0.0);
            // Adds the sine terms of the axis-angle formula. For u = (1, 0, 0) the axis is (0, -1,
            // 0), with s = 1 and c = 0; this gives r[0][2] = -1, r[1][1] = 1 and r[2][0] = 1,
            // which turns u into (0, 0, 1).
            r[0][1] -= s * axis[2]; r[1][0] += s * axis[2];
            r[0][2] += s * axis[1]; r[2][0] -= s * axis[1];
            r[1][2] -= s * axis[0]; r[2][1] += s * axis[0];
        } else if (c < 0) {
            r[1][1] = -1;  // pi about x
            r[2][2] = -1;
        }
    }
    float* m = a.dipoleOrientation;
    for (int i = 0; i < 16; ++i) m[i] = 0;
    // Stored by columns in a 4 x 4 matrix: r[0][2] goes to m[2 * 4 + 0] = m[8]. The last row and
    // column stay zero except for the corner.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[col * 4 + row] = static_cast<float>(r[row][col]);
    m[15] = 1;
}

// The order matters. Old properties go first, since the older blocks declare FREQ_LAB and FREQ_VAL
// on the molecule; PROP records follow only if those blocks read without error. The dipole and
// charge steps come last because they work on what was read, and they run after an error too.
int loadPropArchiveText(_Molecule* molecule, const char* text, bool chargesOnMolecule) {
    if (!molecule) return 0;
    propDeleteAll(&molecule->properties);
    const int status = readOldProparcData(molecule, text);
    if (status == 0) parseProperty(molecule, text);
    // A DIPOLE block takes precedence; the MM_DIPOLE property is used only when there was none, or
    // when it was zero.
    if (!molecule->archive.dipolePresent) CheckForMMDipoleProperty(molecule);
    if (chargesOnMolecule) ProparcMoveChargePropsFromMolToAtoms(molecule);
    else resetChargeInfo(molecule->main);
    return status;
}

int loadORVANTAProparc(_Molecule* molecule, const char* inputPath) {
    if (!molecule) return 0;
    char* text = nullptr;
    int status = MakeORVANTASectionBuffer(inputPath, kSectionPropArchive, &text);
    if (status == 0) status = loadPropArchiveText(molecule, text, false);
    // The section text is no longer needed after parsing and is freed on every path; it may still
    // be null here, which free accepts.
    std::free(text);
    // -43 is the Mac OS code for a file that was not found. Like an absent section it is reported
    // as success, while other errors go to the caller.
    return status == kDocNoData || status == -43 ? 0 : status;  // no archive yet
}
