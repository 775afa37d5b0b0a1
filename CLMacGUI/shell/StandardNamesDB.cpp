// The main window's name database (see StandardNamesDB.h).
#include "CLMacGUI/shell/StandardNamesDB.h"

#include <cstdlib>
#include <cstring>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"
#include "CLMacGUI/formats/windows/RetrieveByName.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/cf/CFBundle.h"
#include "platform/cf/CFURL.h"
#include "platform/presenter/ScreenReport.h"

namespace {

// Creates the name database, ties it to the main window and controls when the rest of the program
// may use it. The pointer lives in a window property, through which the other functions find it.
// StartDatabase attaches an empty database and leaves the reading to a timer, while
// ReplaceStandardNamesDB disposes of the old one and starts reading at once. Attaching has to come
// before loading, because PublishLoadedNameDatabase accepts only the attached database.
constexpr const char* kStandardFolderName = "Names.ovdatabase";
constexpr OSType kPropertyCreator = 'OvPr';
constexpr OSType kPropertyNamesDB = 'nmDB';
constexpr MenuID kDatabaseMenuID = 137;

// Starts reading the database's folder on its thread. The screen report
// says "running" until the database is published ("loaded"), or "not
// loaded" where no reading started (no index found, the search given up).
int StartLoading(CNameDatabase* database, const std::string& folder, int ask) {
    const int status = database->LoadStandardNames(folder, ask);
    OVReportState("names.database", status == 0 ? "running" : "not loaded");
    return status;
}

void DatabaseLoadTimerProc(EventLoopTimerRef timer, void* data) {
    auto* database = static_cast<CNameDatabase*>(data);
    // The timer is about to be removed, so the database must not keep a reference to it.
    database->loadTimer = nullptr;
    RemoveEventLoopTimer(timer);
    // Read when the timer fires, not when it was installed; a null path becomes an empty string.
    std::string path = Mpreferences.StdNamesDatabasePath ? Mpreferences.StdNamesDatabasePath : "";
    StartLoading(database, path, 1);
}

}  // namespace

// Null without a main window, without the property, or after disposal. The caller gets a borrowed
// pointer and must not delete it.
CNameDatabase* GetStandardNamesDB() {
    if (!gMainWindow.window) return nullptr;
    CNameDatabase* database = nullptr;
    UInt32 size = 0;
    OSStatus status =
        GetWindowProperty(gMainWindow.window, kPropertyCreator, kPropertyNamesDB, sizeof database, &size, &database);
    return status == noErr && size == sizeof database ? database : nullptr;
}

// Stores the pointer, not the object. After a non-zero result nothing holds the database, so the
// caller has to delete it.
int AttachStandardNamesDB(CNameDatabase* database) {
    if (!gMainWindow.window) return -1;
    return SetWindowProperty(gMainWindow.window, kPropertyCreator, kPropertyNamesDB, sizeof database, &database);
}

bool StandardNamesDBLoaded() {
    CNameDatabase* database = GetStandardNamesDB();
    // Being attached is not enough: the database counts as loaded only once it is the published
    // one.
    return database && PublishedNameDatabase() == &database->seam;
}

bool OVDatabaseIsSearching() {
    CNameDatabase* database = GetStandardNamesDB();
    return database && database->BusyState() != kDBIdle;
}

void PublishLoadedNameDatabase(CNameDatabase* database) {
    // A load that ends after its database was replaced is ignored, so it cannot displace the newer
    // one.
    if (!database || database != GetStandardNamesDB()) return;
    PublishNameDatabase(&database->seam);
    OVReportState("names.database", "loaded");
}

void DisposeStandardNamesDB() {
    CNameDatabase* database = GetStandardNamesDB();
    if (!database) return;
    // Withdrawn first, so nothing can look up a name through it during the steps below. Another
    // published database is left alone.
    if (PublishedNameDatabase() == &database->seam) PublishNameDatabase(nullptr);
    // The windows that list or show its entries, and the molecules it
    // named, let go of its records first.
    DBBrowserDatabaseGone();
    MiniDBBrowserDatabaseGone();
    RetrieveByNameDatabaseGone();
    if (MolEntityPools* pools = GetMainMEPPtr())
        for (int32_t i = 0; i < pools->moleculeCount; ++i)
            if (pools->molecules[i]) pools->molecules[i]->nameDB.cluster = nullptr;
    // The property is kept with a null value, which GetStandardNamesDB returns as no database.
    // This precedes the delete so that the property never holds a dangling pointer.
    CNameDatabase* none = nullptr;
    SetWindowProperty(gMainWindow.window, kPropertyCreator, kPropertyNamesDB, sizeof none, &none);
    delete database;
    OVReportState("names.database", "not loaded");
}

void OVDatabaseSetDatabaseMenuItem(const char* text) {
    MenuRef menu = GetMenuHandle(kDatabaseMenuID);
    if (!menu || !text) return;
    CFStringRef title = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    if (!title) return;
    // Changes the first item of the menu; item numbers start at 1.
    SetMenuItemTextWithCFString(menu, 1, title);
    CFRelease(title);
}

std::string StandardDatabaseFolder() {
    std::string folder;
    if (CFURLRef url = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle())) {
        UInt8 buffer[4096];
        // If the path cannot be had or does not fit the buffer, folder stays empty and the result
        // is "/Names.ovdatabase".
        if (CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer))
            folder = reinterpret_cast<const char*>(buffer);
        CFRelease(url);
    }
    return folder + "/" + kStandardFolderName;
}

int StartDatabase() {
    std::string folder = StandardDatabaseFolder();
    // The preference owns a malloc'd string, so the old one is freed and the new one comes from
    // strdup.
    std::free(Mpreferences.StdNamesDatabasePath);
    Mpreferences.StdNamesDatabasePath = strdup(folder.c_str());
    CNameDatabase* database = new CNameDatabase();
    int status = AttachStandardNamesDB(database);
    if (status != 0) {
        delete database;
        return status;
    }
    EventLoopTimerRef timer = nullptr;
    // Fires once, after one second: the negative interval means no repeat. The delay lets
    // StartDatabase return before the reading begins.
    status = InstallEventLoopTimer(GetMainEventLoop(), 1.0, -1.0, NewEventLoopTimerUPP(DatabaseLoadTimerProc),
                                   database, &timer);
    // The database stays attached here, since the window property already holds it.
    if (status != noErr) return status;
    database->loadTimer = timer;
    return OpenMiniDBBrowser();
}

int ReplaceStandardNamesDB(const std::string& folder) {
    // The old database goes before the new one is made, so if attaching fails there is none at
    // all.
    DisposeStandardNamesDB();
    OVDatabaseSetDatabaseMenuItem("Database [unavailable]");
    CNameDatabase* database = new CNameDatabase();
    int status = AttachStandardNamesDB(database);
    if (status != 0) {
        delete database;
        return status;
    }
    // If reading does not start, the new database stays attached but unpublished, and
    // StandardNamesDBLoaded keeps returning false.
    return StartLoading(database, folder, 0);
}
