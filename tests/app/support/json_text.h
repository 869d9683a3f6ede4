#pragma once

// The record tests write their documents as JSON text.

#include "app/models/network/json_record.h"

namespace lumaro::test {

inline api::OrderedJson parseJson(const char* text) { return api::OrderedJson::parse(text); }

}  // namespace lumaro::test
