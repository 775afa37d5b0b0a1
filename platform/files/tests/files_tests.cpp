/*
 * Runs the File Manager calls against real files in a throwaway folder under /tmp and checks
 * status codes and effects. The fixture makes the folder before a test and removes it afterwards;
 * tests reach it as a path in dir_ and as a reference in folder_, so what the calls do can be
 * checked through plain POSIX and stream access. Names pass through a helper from UTF-8 to UTF-16,
 * because the calls take counted UniChar strings. The last test also points environment variables
 * into the folder, so that the folder lookup stays inside it.
 */
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

namespace {

std::u16string U(const std::string& utf8) {
  CFStringRef s = CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
  std::u16string out(size_t(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar*>(&out[0]));
  CFRelease(s);
  return out;
}
// Borrows the string's buffer, so the string must outlive the call. That is why the tests keep
// names in local variables and pass size() beside the pointer.
const UniChar* P(const std::u16string& s) { return reinterpret_cast<const UniChar*>(s.data()); }

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ov_files_XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(dir_.c_str()), &folder_, nullptr), noErr);
  }
  // rm removes symbolic links without following them. This matters because the last test leaves a
  // link to /tmp inside dir_.
  void TearDown() override { EXPECT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  FSRef Create(const std::string& name) {
    std::u16string n = U(name);
    FSRef ref = {};
    // EXPECT and not ASSERT: the fatal form returns without a value and so does not compile in a
    // function that returns an FSRef.
    EXPECT_EQ(FSCreateFileUnicode(&folder_, n.size(), P(n), kFSCatInfoNone, nullptr, &ref, nullptr), noErr) << name;
    return ref;
  }
  std::string dir_;
  FSRef folder_ = {};
};

TEST_F(FilesTest, ReferencesMakePathsAndCompareByObject) {
  FSRef file = Create("Benzol \xc3\xa4.omol");
  UInt8 path[1024];
  ASSERT_EQ(FSRefMakePath(&file, path, sizeof path), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(path)), dir_ + "/Benzol \xc3\xa4.omol");
  // Eight bytes cannot hold the path, and the call has to report that instead of handing back a
  // shortened one.
  EXPECT_EQ(FSRefMakePath(&file, path, 8), errFSNameTooLong);

  ASSERT_EQ(symlink((dir_ + "/Benzol \xc3\xa4.omol").c_str(), (dir_ + "/link").c_str()), 0);
  FSRef viaLink;
  ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((dir_ + "/link").c_str()), &viaLink, nullptr), noErr);
  EXPECT_EQ(FSCompareFSRefs(&file, &viaLink), noErr) << "the same object by another path";
  FSRef other = Create("other.omol");
  EXPECT_EQ(FSCompareFSRefs(&file, &other), errFSRefsDifferent);
  FSRef found;
  std::u16string name = U("Benzol \xc3\xa4.omol");
  ASSERT_EQ(FSMakeFSRefUnicode(&folder_, name.size(), P(name), kTextEncodingUnknown, &found), noErr);
  EXPECT_EQ(FSCompareFSRefs(&file, &found), noErr);
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((dir_ + "/missing").c_str()), &found, nullptr), fnfErr);
}

TEST_F(FilesTest, NamesAreSingleComponentsAndNothingIsReplaced) {
  struct Row {
    const char* name;
    OSStatus expected;
  };
  const Row rows[] = {{".", bdNamErr}, {"..", bdNamErr}, {"a/b", bdNamErr}, {"../escape", bdNamErr}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::u16string n = U(r.name);
    FSRef ref;
    EXPECT_EQ(FSCreateFileUnicode(&folder_, n.size(), P(n), kFSCatInfoNone, nullptr, &ref, nullptr), r.expected);
    EXPECT_EQ(FSMakeFSRefUnicode(&folder_, n.size(), P(n), kTextEncodingUnknown, &ref), r.expected);
  }
  // An empty name is refused as well, here with a null name pointer and no place for the new
  // reference.
  EXPECT_EQ(FSCreateFileUnicode(&folder_, 0, nullptr, kFSCatInfoNone, nullptr, nullptr, nullptr), bdNamErr);

  FSRef a = Create("a.olst");
  FSRef b = Create("b.olst");
  // Gives the file content, so that a create or rename that replaced it would show in the check
  // below.
  std::ofstream(dir_ + "/b.olst") << "keep me";
  std::u16string bName = U("b.olst");
  FSRef again;
  EXPECT_EQ(FSCreateFileUnicode(&folder_, bName.size(), P(bName), kFSCatInfoNone, nullptr, &again, nullptr), dupFNErr);
  EXPECT_EQ(FSRenameUnicode(&a, bName.size(), P(bName), kTextEncodingUnknown, &again), dupFNErr);
  std::string content;
  std::getline(std::ifstream(dir_ + "/b.olst"), content);
  EXPECT_EQ(content, "keep me");
  std::u16string cName = U("c.olst");
  ASSERT_EQ(FSRenameUnicode(&a, cName.size(), P(cName), kTextEncodingUnknown, &again), noErr);
  EXPECT_EQ(OVFSRefPath(&again), dir_ + "/c.olst");
  // The reference a still holds the old path, which no longer exists; the comparison works from
  // the device and inode saved in it.
  EXPECT_EQ(FSCompareFSRefs(&a, &again), noErr) << "same inode after the rename";
  (void)b;
}

TEST_F(FilesTest, CatalogInfoCarriesSizesDatesAndFinderInformation) {
  FSRef file = Create("mol.omol");
  std::ofstream(dir_ + "/mol.omol") << "0123456789";
  FSCatalogInfo info;
  // Just the two fields named in the mask below are filled in. The rest of info is uninitialised,
  // so a wider mask needs more fields set first.
  info.contentModDate = OVUTCDateTimeFromUnix(1000000000, 0);
  FileInfo fi = {'Omol', 'OrvM', kHasBundle, {0, 0}, 0};
  memcpy(info.finderInfo, &fi, sizeof fi);
  ASSERT_EQ(FSSetCatalogInfo(&file, kFSCatInfoContentMod | kFSCatInfoFinderInfo, &info), noErr);

  FSCatalogInfo back;
  HFSUniStr255 name;
  FSRef parent;
  ASSERT_EQ(FSGetCatalogInfo(&file, kFSCatInfoGettableInfo, &back, &name, nullptr, &parent), noErr);
  EXPECT_EQ(back.dataLogicalSize, 10u);
  EXPECT_EQ(OVUnixSecondsFromUTCDateTime(back.contentModDate), 1000000000);
  EXPECT_FALSE(back.nodeFlags & kFSNodeIsDirectoryMask);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name.unicode), name.length), u"mol.omol");
  EXPECT_EQ(FSCompareFSRefs(&parent, &folder_), noErr);
  FileInfo got;
  memcpy(&got, back.finderInfo, sizeof got);
  char attr[4];
  // Probes whether the file system kept the four-byte type attribute. Where it has no user
  // attributes the write was a silent no-op, and the Finder checks are skipped.
  bool xattrs = getxattr((dir_ + "/mol.omol").c_str(), "user.orvanta.type", attr, 4) == 4;
  if (xattrs) {
    EXPECT_EQ(got.fileType, OSType('Omol'));
    EXPECT_EQ(got.fileCreator, OSType('OrvM'));
    EXPECT_EQ(got.finderFlags, kHasBundle);
  }

  // Without attributes of its own, a file's type comes from its extension.
  OVRegisterFinderTypeForExtension("OXF", 'Oxf ', 'OrvM');
  // The extension was registered in upper case and the file has it in lower case, so this also
  // covers matching without regard to case.
  FSRef plain = Create("exchange.oxf");
  ASSERT_EQ(FSGetCatalogInfo(&plain, kFSCatInfoFinderInfo | kFSCatInfoNodeFlags, &back, nullptr, nullptr, nullptr), noErr);
  memcpy(&got, back.finderInfo, sizeof got);
  EXPECT_EQ(got.fileType, OSType('Oxf '));

  ASSERT_EQ(FSGetCatalogInfo(&folder_, kFSCatInfoNodeFlags | kFSCatInfoValence, &back, nullptr, nullptr, nullptr), noErr);
  EXPECT_TRUE(back.nodeFlags & kFSNodeIsDirectoryMask);
  // The two entries are mol.omol and exchange.oxf; the folder's own dot entries are not counted.
  EXPECT_EQ(back.valence, 2u);
}

TEST_F(FilesTest, FoldersIterateInNameOrderAndDeleteOnlyWhenEmpty) {
  // Created out of order, so that the sorted result below cannot come from the order of creation.
  for (const char* n : {"d.omol", "a.omol", "c.omol", "b.omol", "e.omol"}) Create(n);
  std::u16string sub = U("sub");
  FSRef subRef;
  ASSERT_EQ(FSCreateDirectoryUnicode(&folder_, sub.size(), P(sub), kFSCatInfoNone, nullptr, &subRef, nullptr, nullptr),
            noErr);
  FSIterator it;
  ASSERT_EQ(FSOpenIterator(&folder_, kFSIterateFlat, &it), noErr);
  std::vector<std::u16string> seen;
  for (;;) {
    FSRef refs[2];
    HFSUniStr255 names[2];
    UInt32 count = 0;
    OSStatus st = FSGetCatalogInfoBulk(it, 2, &count, nullptr, kFSCatInfoNone, nullptr, refs, nullptr, names);
    // Names are collected before the status is looked at, so entries delivered together with
    // errFSNoMoreItems are not lost.
    for (UInt32 k = 0; k < count; ++k)
      seen.push_back(std::u16string(reinterpret_cast<char16_t*>(names[k].unicode), names[k].length));
    if (st == errFSNoMoreItems) break;
    ASSERT_EQ(st, noErr);
  }
  FSCloseIterator(it);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"a.omol", u"b.omol", u"c.omol", u"d.omol", u"e.omol", u"sub"}));

  FSRef inside;
  std::u16string n = U("x");
  FSCreateFileUnicode(&subRef, n.size(), P(n), kFSCatInfoNone, nullptr, &inside, nullptr);
  EXPECT_EQ(FSDeleteObject(&subRef), fBsyErr);
  EXPECT_EQ(FSDeleteObject(&inside), noErr);
  EXPECT_EQ(FSDeleteObject(&subRef), noErr);
  // The reference still names the deleted folder's path, so a second delete finds nothing there.
  EXPECT_EQ(FSDeleteObject(&subRef), fnfErr);
}

TEST_F(FilesTest, TemporaryAndPreferencesFoldersArePrivate) {
  // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
  std::string oldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  setenv("TMPDIR", dir_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  FSRef tmp, prefs;
  ASSERT_EQ(FSFindFolder(kOnAppropriateDisk, kTemporaryFolderType, kCreateFolder, &tmp), noErr);
  std::string tmpPath = OVFSRefPath(&tmp);
  EXPECT_EQ(tmpPath, dir_ + "/orvanta-" + std::to_string(getuid()));
  struct stat st;
  ASSERT_EQ(stat(tmpPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(FSFindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &prefs), noErr);
  EXPECT_EQ(OVFSRefPath(&prefs), dir_ + "/config/orvanta");

  // A link planted where the private folder should be is refused.
  ASSERT_EQ(rmdir(tmpPath.c_str()), 0);
  ASSERT_EQ(symlink("/tmp", tmpPath.c_str()), 0);
  // Refused with permErr even though the link leads to an existing directory.
  EXPECT_EQ(FSFindFolder(kOnAppropriateDisk, kTemporaryFolderType, kCreateFolder, &tmp), permErr);
  if (oldTmp.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", oldTmp.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
