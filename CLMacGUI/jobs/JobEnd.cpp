// End-of-job messages; see JobEnd.h.
#include "CLMacGUI/jobs/JobEnd.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/documents/ListPackage.h"

// Finds out which members of a finished list failed and words the message shown for the end of a
// job. FailedListMembers reads the return code in each member's document, and its result goes to
// ListEndMessage, which lets those failures outrank the list's own status. JobStatusMessage words
// the cases that have no failed members to name, including a job just started. The functions share
// no state and show nothing themselves. An empty result means that no failure was found, which is
// also what an empty path or a failed scan gives.
std::vector<FailedMember> FailedListMembers(const char* listPath) {
    std::vector<FailedMember> failed;
    std::string package = listPath ? listPath : "";
    struct stat info;
    // A file is replaced by its folder: "/d/a.olst/listoutput" becomes "/d/a.olst". A path that
    // does not exist is left as it is, and the scan decides.
    if (stat(package.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) package = package.substr(0, package.rfind('/'));
    std::vector<ListMemberItem> members;
    uint64_t bytes = 0;
    if (package.empty() || ScanListPackageMembers(package.c_str(), &members, &bytes) != 0) return failed;
    for (const ListMemberItem& member : members) {
        int code = 0;
        std::string message;
        // A member without a readable job return is passed over, not counted as failed.
        if (DocumentJobReturn(member.path.c_str(), &code, &message) && code != 0)
            failed.push_back({member.name, message});
    }
    return failed;
}

namespace {

// "“name” terminated with “reason”", the words of one failed member.
std::string terminatedWith(const FailedMember& member) {
    // Ends without a full stop; both callers add their own.
    return "\"" + member.name + "\" terminated with \"" + member.message + "\"";
}

}  // namespace

// The order of the tests matters. Failed members come before the status because a list can end
// with 0 although members failed: status 0 with two of them gives the "2 molecules" message. Sound
// 5 goes with failures, 4 with the rest.
ListEndWords ListEndMessage(const char* listName, int status, const std::vector<FailedMember>& failed) {
    const char* list = listName ? listName : "";
    char text[512];
    ListEndWords w{"", "", 4};
    const char* details = "Display the output window for details.";
    if (status == kJobMonitorEnded) {
        // The documents hold no news of this run: their return codes are old.
        std::snprintf(text, sizeof text, "List \"%s\" failed: the Orvanta Job Monitor ended while it ran.", list);
        w = {text, "Submit the list again to run its calculations.", 5};
    } else if (failed.size() == 1) {
        // The reason whole, however long (a buffer cut it).
        w = {"Job " + terminatedWith(failed[0]) + ".", details, 5};
    } else if (failed.size() > 1) {
        std::snprintf(text, sizeof text, "%d molecules in list \"%s\" terminated with error conditions.",
                      int(failed.size()), list);
        // Each failed member by name and reason: the count alone left the
        // person to find which.
        std::string each;
        // Built as a string, outside the fixed buffer, so that long reasons stay whole. Each entry
        // ends in ". ", and the pointer to the output window follows the last.
        for (const FailedMember& member : failed) each += terminatedWith(member) + ". ";
        w = {text, each + details, 5};
    } else if (status == 109) {
        // Tested before the general non-zero case, which would report 109 as a failure.
        std::snprintf(text, sizeof text, "There were no new tasks to perform for job \"%s\".", list);
        w = {text, "", 4};
    } else if (status != 0) {
        std::snprintf(text, sizeof text, "List \"%s\" failed with error code [%d].", list, status);
        w = {text, details, 5};
    } else {
        std::snprintf(text, sizeof text, "Analysis for job \"%s\" has completed.", list);
        w = {text, "", 4};
    }
    return w;
}

// The pid is tested first, so the status of a job just started is not looked at. ShowJobStatus
// passes 0 for a finished job whose list is no longer open. keep is true for the start message
// alone, and tells the caller to make the pid positive instead of deleting the record.
JobStatusWords JobStatusMessage(int pid, int status, const char* jobName) {
    const char* name = jobName ? jobName : "";
    char text[512], why[512];
    if (pid < 0) {
        std::snprintf(text, sizeof text, " List \"%s\" has started.", name);
        return {{text, "", 3}, true};
    }
    if (status == 0) {
        std::snprintf(text, sizeof text, "Job \"%s\" has completed.", name);
        return {{text, "", 4}, false};
    }
    if (status == 109) {
        std::snprintf(text, sizeof text, "There were no new tasks to perform for job \"%s\".", name);
        return {{text, "", 4}, false};
    }
    if (status == kJobMonitorEnded) {
        std::snprintf(text, sizeof text, "Job \"%s\" failed: the Orvanta Job Monitor ended while it ran.", name);
        return {{text, "Submit it again to run its calculations.", 5}, false};
    }
    // What is left is an ordinary error status; its number is not shown, and the explanation sends
    // the person to the job's output.
    std::snprintf(text, sizeof text, "Job \"%s\" terminated with errors.", name);
    std::snprintf(why, sizeof why, "For more information, please reopen \"%s\" and choose Output from the Display menu.",
                  name);
    return {{text, why, 5}, false};
}
