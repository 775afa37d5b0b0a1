// End-of-job messages; see JobEnd.h.
#include "CLMacGUI/jobs/JobEnd.h"

#include <cstdio>
#include <string>

ListEndWords ListEndMessage(const char* listName, int status, int failed, const char* lastName,
                            const char* lastMessage) {
    const char* list = listName ? listName : "";
    char text[512];
    ListEndWords w{"", "", 4};
    const char* details = "Display the output window for details.";
    if (status == kJobMonitorEnded) {
        // The documents hold no news of this run: their return codes are old.
        std::snprintf(text, sizeof text, "List \"%s\" failed: the Orvanta Job Monitor ended while it ran.", list);
        w = {text, "Submit the list again to run its calculations.", 5};
    } else if (failed == 1) {
        // The reason whole, however long (a buffer cut it).
        w = {std::string("Job \"") + (lastName ? lastName : "") + "\" terminated with \"" +
                 (lastMessage ? lastMessage : "") + "\".",
             details, 5};
    } else if (failed > 1) {
        std::snprintf(text, sizeof text, "%d molecules in list \"%s\" terminated with error conditions.", failed, list);
        w = {text, details, 5};
    } else if (status == 109) {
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
    std::snprintf(text, sizeof text, "Job \"%s\" terminated with errors.", name);
    std::snprintf(why, sizeof why, "For more information, please reopen \"%s\" and choose Output from the Display menu.",
                  name);
    return {{text, why, 5}, false};
}
