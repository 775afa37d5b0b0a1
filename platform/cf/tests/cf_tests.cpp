/*
 * Exercises the string, number, collection, URL, bundle and preferences calls through their public
 * functions, comparing results mostly as UTF-8 text. Objects from Create and Copy calls are
 * released by the test, while those from Get calls are borrowed from their container. The bundle
 * tests read a staged tree named by OV_BUNDLE_DIR. The preferences tests run in a fresh temporary
 * directory and reset the cache around each test; two of them fork, so that values have to travel
 * through the file and not through memory shared with the writer.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/cf/CoreFoundation.h"

namespace {

// Takes over the caller's reference without retaining it. Releasing in the destructor matters
// because a failed ASSERT returns from the test at once and would skip a release written further
// down.
struct CFHolder {
  explicit CFHolder(CFTypeRef r) : ref(r) {}
  ~CFHolder() { CFRelease(ref); }
  CFTypeRef ref;
};

// Gives a visible marker when conversion fails or the text needs more than 1023 bytes, so a
// comparison fails with a readable message instead of reading an unset buffer.
std::string Text(CFStringRef s) {
  char buf[1024];
  return CFStringGetCString(s, buf, sizeof buf, kCFStringEncodingUTF8) ? buf : "<unconvertible>";
}

// ---------------------------------------------------------------- CFString

TEST(CFString, EncodingsRoundTripThroughUTF8) {
  struct Row {
    const char* name;
    CFStringEncoding enc;
    std::string bytes;
    std::string utf8;
  };
  // Each row holds one text twice, in its own encoding and in UTF-8. The Windows row is two bytes,
  // 80 and E4, against five in UTF-8: three for the euro sign and two for a-umlaut.
  const Row rows[] = {
      {"mac roman a-umlaut and degree", kCFStringEncodingMacRoman, "\x8a\xa1", "\xc3\xa4\xc2\xb0"},
      {"mac roman Angstrom sign", kCFStringEncodingMacRoman, "\x81", "\xc3\x85"},
      {"windows latin-1 euro and a-umlaut", kCFStringEncodingWindowsLatin1, "\x80\xe4", "\xe2\x82\xac\xc3\xa4"},
      {"iso latin-1 micro", kCFStringEncodingISOLatin1, "\xb5", "\xc2\xb5"},
      {"ascii", kCFStringEncodingASCII, "C6H6", "C6H6"},
  };
  for (const Row& r : rows) {
    // Puts the row's name into any failure message, since the rows share the same source lines.
    SCOPED_TRACE(r.name);
    CFStringRef s = CFStringCreateWithCString(nullptr, r.bytes.c_str(), r.enc);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Text(s), r.utf8);
    char back[64];
    // Going back to the row's own encoding must restore the input bytes, which shows that nothing
    // was lost or replaced on the way in.
    ASSERT_TRUE(CFStringGetCString(s, back, sizeof back, r.enc));
    EXPECT_EQ(std::string(back), r.bytes);
    CFRelease(s);
  }
}

TEST(CFString, RefusesWhatCannotBeConverted) {
  // FF can't occur anywhere in UTF-8. On the next line, C3 opens a two-byte sequence that the end
  // of the string cuts off.
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xff\xfe", kCFStringEncodingUTF8), nullptr);
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xc3", kCFStringEncodingUTF8), nullptr);
  CFStringRef euro = CFStringCreateWithCString(nullptr, "\xe2\x82\xac", kCFStringEncodingUTF8);
  char buf[8];
  EXPECT_FALSE(CFStringGetCString(euro, buf, sizeof buf, kCFStringEncodingISOLatin1));
  EXPECT_FALSE(CFStringGetCString(euro, buf, sizeof buf, kCFStringEncodingASCII));
  EXPECT_FALSE(CFStringGetCString(euro, buf, 3, kCFStringEncodingUTF8)) << "3 bytes need a 4-byte buffer";
  EXPECT_TRUE(CFStringGetCString(euro, buf, 4, kCFStringEncodingUTF8));
  CFRelease(euro);
}

TEST(CFString, LengthsAndIndicesCountUTF16Units) {
  // "a", e-acute, U+1D11E (a surrogate pair)
  CFStringRef s = CFStringCreateWithCString(nullptr, "a\xc3\xa9\xf0\x9d\x84\x9e", kCFStringEncodingUTF8);
  // One unit each for "a" and e-acute and two for the surrogate pair make 4, although the UTF-8
  // form has 1 + 2 + 4 = 7 bytes.
  EXPECT_EQ(CFStringGetLength(s), 4);
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 1), 0xE9);
  // The high half of the pair: 1D11E less 10000 is D11E, whose top ten bits are 34, added to D800.
  EXPECT_EQ(CFStringGetCharacterAtIndex(s, 2), 0xD834);
  CFStringRef sub = CFStringCreateWithSubstring(nullptr, s, CFRangeMake(1, 3));
  EXPECT_EQ(Text(sub), "\xc3\xa9\xf0\x9d\x84\x9e");
  // Units 2 to 6 run past the length of 4. The whole request is refused, not clipped to what
  // exists.
  EXPECT_EQ(CFStringCreateWithSubstring(nullptr, s, CFRangeMake(2, 5)), nullptr);
  CFRelease(sub);
  CFRelease(s);
}

TEST(CFString, FormatHandlesObjectsAndPrintfConversions) {
  CFStringRef name = CFSTR("benzene");
  double energy = -232.5;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &energy);
  // The arguments mix object references, a C string, a double and integers of two widths, so one
  // misread conversion would also shift those after it. The %5.1f pads 3.1 to five columns, which
  // with the space before it gives three blanks.
  CFStringRef s = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ [%s] %5.1f %d%% %@ %lld %x"), name,
                                           "recording", 3.14159, 42, n, 1LL << 40, 255u);
  EXPECT_EQ(Text(s), "benzene [recording]   3.1 42% -232.5 1099511627776 ff");
  CFRelease(s);
  CFRelease(n);
  s = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("\"%@\" couldn't be %s."), CFSTR("a.omol"), "saved");
  EXPECT_EQ(Text(s), "\"a.omol\" couldn't be saved.");
  CFRelease(s);
}

TEST(CFString, CompareFindAndMutate) {
  EXPECT_EQ(CFStringCompare(CFSTR("MMFF"), CFSTR("mmff"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
  // Without the case flag the code values decide: "M" is 4D and sorts before "m" at 6D.
  EXPECT_EQ(CFStringCompare(CFSTR("MMFF"), CFSTR("mmff"), 0), kCFCompareLessThan);
  // "Molecule" fills indices 0 to 7, so the dot is at 8.
  EXPECT_EQ(CFStringFind(CFSTR("Molecule.omol"), CFSTR(".OMOL"), kCFCompareCaseInsensitive).location, 8);
  EXPECT_EQ(CFStringFind(CFSTR("abc"), CFSTR("x"), 0).location, kCFNotFound);
  EXPECT_TRUE(CFStringHasSuffix(CFSTR("list.olst"), CFSTR(".olst")));
  // Parsing stops at the first character that is not part of the number.
  EXPECT_EQ(CFStringGetIntValue(CFSTR("42 atoms")), 42);
  // A maximum length of 0 sets no limit.
  CFMutableStringRef m = CFStringCreateMutable(nullptr, 0);
  CFStringAppend(m, CFSTR("C"));
  CFStringAppendCString(m, "\x81", kCFStringEncodingMacRoman);
  CFStringAppendFormat(m, nullptr, CFSTR("%d"), 6);
  // The Mac Roman byte becomes a single UTF-16 unit, so the length is 3 while the UTF-8 text has 4
  // bytes.
  EXPECT_EQ(CFStringGetLength(m), 3);
  // The literal is split because a hex escape takes every hex digit after it, so the 6 would
  // otherwise join \x85.
  EXPECT_EQ(Text(m), "C\xc3\x85" "6");
  CFStringDelete(m, CFRangeMake(1, 1));
  EXPECT_EQ(Text(m), "C6");
  CFRelease(m);
  // Compares the pointers themselves, not the text.
  EXPECT_EQ(CFSTR("same"), CFSTR("same")) << "constant strings are interned";
}

// ---------------------------------------------------------------- numbers

TEST(CFNumber, KeepsItsTypeAndReportsLossyConversions) {
  SInt16 s16 = 300;
  double d = 2.5;
  CFNumberRef a = CFNumberCreate(nullptr, kCFNumberSInt16Type, &s16);
  CFNumberRef b = CFNumberCreate(nullptr, kCFNumberFloat64Type, &d);
  EXPECT_EQ(CFNumberGetType(a), kCFNumberSInt16Type);
  EXPECT_EQ(CFNumberGetType(b), kCFNumberFloat64Type);
  SInt8 i8;
  EXPECT_FALSE(CFNumberGetValue(a, kCFNumberSInt8Type, &i8)) << "300 does not fit 8 bits";
  SInt32 i32 = 0;
  EXPECT_FALSE(CFNumberGetValue(b, kCFNumberSInt32Type, &i32)) << "2.5 loses its fraction";
  // The truncated value is stored even though the call returns false, so a caller that accepts the
  // loss can use it.
  EXPECT_EQ(i32, 2);
  double back = 0;
  EXPECT_TRUE(CFNumberGetValue(a, kCFNumberFloat64Type, &back));
  EXPECT_EQ(back, 300.0);
  CFRelease(a);
  CFRelease(b);
}

// ---------------------------------------------------------------- collections

TEST(CFCollections, ArraysAndDictionariesRetainTheirValues) {
  CFStringRef v = CFStringCreateWithCString(nullptr, "value", kCFStringEncodingUTF8);
  CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(a, v);
  CFArrayInsertValueAtIndex(a, 0, CFSTR("first"));
  // One reference belongs to this test and one to the array.
  EXPECT_EQ(CFGetRetainCount(v), 2);
  EXPECT_EQ(CFArrayGetCount(a), 2);
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(a, CFRangeMake(0, 2), CFSTR("value")), 1) << "found by CFEqual";
  // An index past the end gives null here.
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 5), nullptr);

  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(d, CFSTR("k"), v);
  // Add leaves an existing key alone, where Set would replace its value. The count of 3 below and
  // the unchanged value both depend on that.
  CFDictionaryAddValue(d, CFSTR("k"), CFSTR("ignored"));
  EXPECT_EQ(CFGetRetainCount(v), 3);
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(d, CFSTR("k")), CFSTR("value")));
  CFDictionaryRemoveValue(d, CFSTR("k"));
  EXPECT_EQ(CFGetRetainCount(v), 2);
  CFRelease(d);
  CFRelease(a);
  // The dictionary gave up its reference when the key was removed and the array when it was
  // destroyed, which leaves the test's own.
  EXPECT_EQ(CFGetRetainCount(v), 1);
  CFRelease(v);

  const UInt8 bytes[] = {1, 2, 3};
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 0);
  CFDataAppendBytes(data, bytes, 3);
  CFDataAppendBytes(data, bytes, 1);
  EXPECT_EQ(CFDataGetLength(data), 4);
  EXPECT_EQ(CFDataGetBytePtr(data)[3], 1);
  CFRelease(data);
}

// ---------------------------------------------------------------- URL, bundle

TEST(CFURL, PathsAndComponents) {
  // The trailing slash is dropped at creation. Without that the parent computed below would not
  // equal this URL.
  CFURLRef u = CFURLCreateWithFileSystemPath(nullptr, CFSTR("/tmp/list.olst/"), kCFURLPOSIXPathStyle, true);
  CFURLRef child = CFURLCreateCopyAppendingPathComponent(nullptr, u, CFSTR("molecule.omol"), false);
  CFStringRef path = CFURLCopyFileSystemPath(child, kCFURLPOSIXPathStyle);
  EXPECT_EQ(Text(path), "/tmp/list.olst/molecule.omol");
  CFStringRef ext = CFURLCopyPathExtension(child);
  EXPECT_EQ(Text(ext), "omol");
  CFURLRef parent = CFURLCreateCopyDeletingLastPathComponent(nullptr, child);
  // Equality covers the directory flag too: deleting a component marks the result as a directory,
  // and u was created as one.
  EXPECT_TRUE(CFEqual(parent, u));
  UInt8 buf[8];
  // The path has 28 bytes and needs 29 with its terminator, against 8 offered.
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(child, true, buf, sizeof buf)) << "too small a buffer";
  for (CFTypeRef r : {(CFTypeRef)u, (CFTypeRef)child, (CFTypeRef)path, (CFTypeRef)ext, (CFTypeRef)parent})
    CFRelease(r);
}

TEST(CFBundle, PathsResolveFromTheStagedTree) {
  OVSetMainBundlePath(OV_BUNDLE_DIR);
  CFBundleRef b = CFBundleGetMainBundle();
  ASSERT_NE(b, nullptr);
  CFURLRef res = CFBundleCopyResourcesDirectoryURL(b);
  CFStringRef resPath = CFURLCopyFileSystemPath(res, kCFURLPOSIXPathStyle);
  EXPECT_EQ(Text(resPath), std::string(OV_BUNDLE_DIR) + "/Resources");
  CFURLRef shared = CFBundleCopySharedSupportURL(b);
  CFStringRef sharedPath = CFURLCopyFileSystemPath(shared, kCFURLPOSIXPathStyle);
  EXPECT_EQ(Text(sharedPath), std::string(OV_BUNDLE_DIR) + "/SharedSupport");
  // The identifier comes from a Get call, so it is not among the objects released at the end.
  EXPECT_TRUE(CFEqual(CFBundleGetIdentifier(b), CFSTR("com.orvanta.OrvantaModel")));
  CFURLRef info = CFBundleCopyResourceURL(b, CFSTR("Info"), CFSTR("json"), nullptr);
  EXPECT_NE(info, nullptr);
  EXPECT_EQ(CFBundleCopyResourceURL(b, CFSTR("NoSuchThing"), CFSTR("json"), CFSTR("ui")), nullptr);
  for (CFTypeRef r : {(CFTypeRef)res, (CFTypeRef)resPath, (CFTypeRef)shared, (CFTypeRef)sharedPath, (CFTypeRef)info})
    CFRelease(r);
}

TEST(CFBundle, LocalizedStringsComeFromTheTableOrTheGivenValue) {
  OVSetMainBundlePath(OV_BUNDLE_DIR);
  CFBundleRef b = CFBundleGetMainBundle();
  // The rows run through the order of choice: the table's text, then the given value, then the key
  // itself. The last row's table name contains path steps and yields the key, although the default
  // table does know that key.
  struct Row {
    CFStringRef key, value, table;
    const char* expected;
  } rows[] = {
      {CFSTR("Error format"), nullptr, nullptr, "Printing failed (error %d)."},
      {CFSTR("No such key"), CFSTR("fallback"), nullptr, "fallback"},
      {CFSTR("No such key"), nullptr, nullptr, "No such key"},
      {CFSTR("Error format"), nullptr, CFSTR("../../etc/passwd"), "Error format"},
  };
  for (const Row& r : rows) {
    CFStringRef text = CFBundleCopyLocalizedString(b, r.key, r.value, r.table);
    EXPECT_EQ(Text(text), r.expected);
    CFRelease(text);
  }
}

// ---------------------------------------------------------------- preferences

class CFPreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/ov_cfprefs_XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    // Has to follow the change of XDG_CONFIG_HOME, so that values cached by an earlier test are
    // not taken for the contents of the new directory.
    OVPreferencesResetCache();
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    OVPreferencesResetCache();
  }
  std::string dir_;
};

TEST_F(CFPreferencesTest, AnotherProcessReadsTheValuesWithTheirTypes) {
  // The child does the writing, so this process holds none of the values in memory and has to read
  // them back from the files.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A whole number on purpose: written without its type it could come back as an integer.
    double f = 2.0;
    SInt16 s = 7;
    CFNumberRef nf = CFNumberCreate(nullptr, kCFNumberFloat64Type, &f);
    CFNumberRef ns = CFNumberCreate(nullptr, kCFNumberSInt16Type, &s);
    const void* items[] = {ns, nf};
    CFArrayRef rect = CFArrayCreate(nullptr, items, 2, &kCFTypeArrayCallBacks);
    CFPreferencesSetAppValue(CFSTR("AnimSpeedMillsecs"), nf, kCFPreferencesCurrentApplication);
    CFPreferencesSetAppValue(CFSTR("Outp"), rect, kCFPreferencesCurrentApplication);
    CFPreferencesSetAppValue(CFSTR("ExpertMode"), kCFBooleanTrue, kCFPreferencesCurrentApplication);
    CFPreferencesSetAppValue(CFSTR("C"), CFSTR("1.70"), kOVVanDerWaalsRadiiDomain);
    bool ok = CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication) &&
              CFPreferencesAppSynchronize(kOVVanDerWaalsRadiiDomain);
    // Leaves without running the exit handlers and test reporting inherited from the parent. The
    // exit code is the only result passed back.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  CFTypeRef speed = CFPreferencesCopyAppValue(CFSTR("AnimSpeedMillsecs"), kCFPreferencesCurrentApplication);
  CFHolder h1(speed);
  // Fatal, because the static_cast below is only valid if the object really is a number.
  ASSERT_EQ(CFGetTypeID(speed), CFNumberGetTypeID());
  EXPECT_EQ(CFNumberGetType(static_cast<CFNumberRef>(speed)), kCFNumberFloat64Type)
      << "2.0 stays a float64, it does not come back as an integer";
  CFTypeRef rect = CFPreferencesCopyAppValue(CFSTR("Outp"), kCFPreferencesCurrentApplication);
  CFHolder h2(rect);
  ASSERT_EQ(CFGetTypeID(rect), CFArrayGetTypeID());
  // Borrowed from the array, so it is usable only while h2 holds rect.
  auto first = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(rect), 0));
  EXPECT_EQ(CFNumberGetType(first), kCFNumberSInt16Type);
  EXPECT_TRUE(CFPreferencesGetAppBooleanValue(CFSTR("ExpertMode"), kCFPreferencesCurrentApplication, nullptr));
  CFTypeRef radius = CFPreferencesCopyAppValue(CFSTR("C"), kOVVanDerWaalsRadiiDomain);
  CFHolder h3(radius);
  EXPECT_TRUE(CFEqual(radius, CFSTR("1.70")));
  EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("C"), kCFPreferencesCurrentApplication), nullptr)
      << "the radii domain is a separate file";

  struct stat st;
  ASSERT_EQ(stat((dir_ + "/orvanta").c_str(), &st), 0);
  // Only the owner may enter the folder. The mask drops the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CFPreferencesTest, SynchronizeMergesOtherProcessesChanges) {
  CFPreferencesSetAppValue(CFSTR("mine"), CFSTR("a"), kCFPreferencesCurrentApplication);
  ASSERT_TRUE(CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication));
  pid_t child = fork();
  if (child == 0) {
    // The fork copied the parent's cache. Dropping it makes the child start from the file, as an
    // unrelated process would.
    OVPreferencesResetCache();
    CFPreferencesSetAppValue(CFSTR("theirs"), CFSTR("b"), kCFPreferencesCurrentApplication);
    _exit(CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  // A null value removes the key. The parent loaded its values before the child wrote, so this
  // synchronize must delete "mine" and still keep "theirs", which it has never seen.
  CFPreferencesSetAppValue(CFSTR("mine"), nullptr, kCFPreferencesCurrentApplication);
  ASSERT_TRUE(CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication));
  EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("mine"), kCFPreferencesCurrentApplication), nullptr);
  CFTypeRef theirs = CFPreferencesCopyAppValue(CFSTR("theirs"), kCFPreferencesCurrentApplication);
  EXPECT_TRUE(CFEqual(theirs, CFSTR("b")));
  CFRelease(theirs);
}

// Takes the place of rename when a preferences file is written, failing the way the real call
// does: -1 with errno set.
int FailingRename(const char*, const char*) {
  errno = EIO;
  return -1;
}

TEST_F(CFPreferencesTest, AFailedWriteLeavesTheFileAsItWas) {
  CFPreferencesSetAppValue(CFSTR("kept"), CFSTR("old"), kCFPreferencesCurrentApplication);
  ASSERT_TRUE(CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication));
  std::string file = OVPreferencesFilePath(kCFPreferencesCurrentApplication);
  std::ifstream before(file);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string original((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());

  OVPreferencesIO previous = OVSetPreferencesIO({FailingRename, nullptr});
  CFPreferencesSetAppValue(CFSTR("kept"), CFSTR("new"), kCFPreferencesCurrentApplication);
  // An EXPECT and not an ASSERT, so that the line restoring the real functions runs even when this
  // check fails.
  EXPECT_FALSE(CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication)) << "the failure is reported";
  OVSetPreferencesIO(previous);

  std::ifstream after(file);
  std::string now((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, original);
  std::string listing = dir_ + "/orvanta";
  int entries = 0;
  if (DIR* d = opendir(listing.c_str())) {
    while (struct dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
  }
  // Names starting with a dot are not counted, so the one entry is the preferences file itself.
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";
  CFTypeRef v = CFPreferencesCopyAppValue(CFSTR("kept"), kCFPreferencesCurrentApplication);
  EXPECT_TRUE(CFEqual(v, CFSTR("new"))) << "the change stays pending for the next synchronize";
  CFRelease(v);
  // With the real functions back, the pending change can be written.
  EXPECT_TRUE(CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication));
}

TEST_F(CFPreferencesTest, IntegerValueRejectsWhatIsNotAnInteger) {
  double f = 2.5;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &f);
  CFPreferencesSetAppValue(CFSTR("f"), n, kCFPreferencesCurrentApplication);
  CFRelease(n);
  CFPreferencesSetAppValue(CFSTR("s"), CFSTR("12"), kCFPreferencesCurrentApplication);
  // Starts as true so that the first call has to clear it. The string "12" must then set it again,
  // and the missing key clear it once more.
  Boolean valid = true;
  EXPECT_EQ(CFPreferencesGetAppIntegerValue(CFSTR("f"), kCFPreferencesCurrentApplication, &valid), 0);
  EXPECT_FALSE(valid);
  EXPECT_EQ(CFPreferencesGetAppIntegerValue(CFSTR("s"), kCFPreferencesCurrentApplication, &valid), 12);
  EXPECT_TRUE(valid);
  EXPECT_EQ(CFPreferencesGetAppIntegerValue(CFSTR("none"), kCFPreferencesCurrentApplication, &valid), 0);
  EXPECT_FALSE(valid);
  // The slash would lead out of the preferences folder, so no path is given at all.
  EXPECT_TRUE(OVPreferencesFilePath(CFSTR("../escape")).empty()) << "a domain is one file name";
}

}  // namespace
