// Conversions between CF property lists and JSON. Private to platform/.
#pragma once

#include <nlohmann/json.hpp>

#include "platform/cf/CFBase.h"

// Plain JSON (Info.json): strings, numbers (integers as SInt64, others as
// Float64), booleans, arrays and objects. Returns a new object or NULL.
CFTypeRef OVCFCreateFromPlainJSON(const nlohmann::json& j);
// Typed JSON of the preference files (see CFPreferences.h). Returns a new
// object, or NULL when the text is not a typed value.
CFTypeRef OVCFCreateFromTypedJSON(const nlohmann::json& j);
// False when the object (or something inside it) is not a property-list type.
bool OVCFToTypedJSON(CFTypeRef cf, nlohmann::json* out);
