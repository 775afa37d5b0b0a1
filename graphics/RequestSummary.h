// The reports that close the work on requests: one summary row per
// computed grid, and the rewrite of the request list that marks every
// pending request completed or failed for the application.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct GraphicsRequest;

// Prints the summary row of request index (with the header before the
// first row of the run), or nothing; flushes standard output either way.
void print_request_summary(int index, const std::vector<std::unique_ptr<GraphicsRequest>>& requests,
                           double seconds);

// Rewrites the request list "info" through a temporary file in the
// molecule directory. 0, or 11 after printing why (the list is then left
// as it was). The main flow ends the run with 11 on failure.
int update_info_file(int count, const std::vector<std::unique_ptr<GraphicsRequest>>& requests);

// The rewritten text of one request line: the line as written with its
// first "pending" (any case) turned into "completed" for a built request,
// or cut after "failed " / "pending " for a failed or unbuilt one.
std::string rewritten_request_line(const std::string& line, const GraphicsRequest* request);

// Prints the header again before the next row (tests).
void reset_request_summary();
