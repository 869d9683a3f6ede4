#pragma once

// The generic list answer: an optional total, the entries and the success flag. A reader
// only, given the item reader; each element of "list" must be a JSON object. Its text
// form names the item type: SortResponse<UUIDItem>(total: 2, list: [...], success: true).

#include <functional>
#include <vector>

#include "app/models/network/json_record.h"

namespace api {

template <typename T>
struct SortResponse {
  using ItemReader = std::function<T(const OrderedJson&)>;

  std::optional<std::int64_t> total = {};
  std::vector<T> list = {};
  bool success = false;

  // "list" absent or null reads as an empty list; "success" absent or null as false.
  static SortResponse fromJson(const OrderedJson& json, const ItemReader& read) {
    using namespace json_record;
    const auto& o = requireObject(json, "SortResponse");
    SortResponse response;
    response.total = optInt(o, "total");
    if (const auto* items = array(o, "list", false)) {
      for (const auto& item : *items) {
        if (!item.is_object()) throw JsonTypeError("element of \"list\" is not an object");
        response.list.push_back(read(item));
      }
    }
    response.success = optFlag(o, "success").value_or(false);
    return response;
  }
  // With the item type's own reader.
  static SortResponse fromJson(const OrderedJson& json) { return fromJson(json, &T::fromJson); }

  QString toString() const {
    using json_record::show;
    return json_record::describe(QStringLiteral("SortResponse<%1>").arg(QLatin1String(T::recordName)),
                                 {{"total", show(total)}, {"list", show(list)}, {"success", show(success)}});
  }
  std::size_t hash() const {
    std::size_t h = recordHash("SortResponse", OrderedJson{{"total", total ? OrderedJson(*total) : OrderedJson()},
                                                           {"success", success}}) ^
                    std::hash<std::string>{}(T::recordName);
    for (const auto& item : list) h = h * 31 + item.hash();
    return h;
  }
  bool operator==(const SortResponse&) const = default;
};

}  // namespace api
