// Words of a keywords line: finding and cutting an option, and the
// property and graphics vocabularies that the job set-up keeps apart from
// the words handed to the engines. Pure functions of their text arguments.
// TODO(jobs): the method, basis, task and pre-step predicates are not built yet.
#pragma once

// 1 when keyword stands in line as a whole word: at the start of the line
// or after a blank, and followed by the end, a blank or '='. With remove
// set, every such occurrence is cut out of line in place together with the
// '=' and value joined to it and one following blank; the result is then 1
// when anything was cut. 0 when either argument is null.
int FindOptionKeyword(char* line, const char* keyword, int remove);
int FindOptionKeyword(const char* line, const char* keyword);

// 1 when the word (leading white space skipped; it ends at white space, '='
// or after 31 characters) is a property keyword: "PROP:..." in any case, or
// a row of the property-keyword table. Else 0, also for null.
int IsProp(const char* word);
// Row index (0..77, 77 being the empty end row) of the property-keyword
// table; null otherwise.
const char* ListProp(int index);
// 1 when the word is a graphics keyword: "GRAPH:..." in any case, GRAPH
// and any character then ':' , or a row of the graphics-keyword table
// compared ignoring case. Else 0, also for null.
int IsWordGraph(const char* word);
