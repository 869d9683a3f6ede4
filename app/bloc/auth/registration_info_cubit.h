#pragma once

// The reference lists a profile is built from: countries, genders and age groups. The
// lists asked for load at the same time when the holder is made and are published
// together once; any failure gives `error` (nothing is retried). A holder closed or
// destroyed before its loads end is not touched by them. One instance per screen,
// closed with it. UI thread only.

#include <QString>

#include <memory>
#include <vector>

#include "app/core/state_holder.h"
#include "app/models/network/profile_records.h"

class BaseApiService;

struct RegistrationInfoState {
  enum class Kind { initial, success, error };
  Kind kind = Kind::initial;
  std::vector<api::IDItem> countries;
  std::vector<api::UUIDItem> genders;
  std::vector<api::UUIDItem> ageGroups;

  static RegistrationInfoState initial() { return {}; }
  static RegistrationInfoState error() { return {Kind::error, {}, {}, {}}; }
  static RegistrationInfoState success(std::vector<api::IDItem> countries, std::vector<api::UUIDItem> genders,
                                       std::vector<api::UUIDItem> ageGroups) {
    return {Kind::success, std::move(countries), std::move(genders), std::move(ageGroups)};
  }

  bool operator==(const RegistrationInfoState&) const = default;
  std::size_t hash() const;
  // "RegistrationInfoState.initial()", ".error()", ".success(countries: [...], ...)".
  QString toString() const;
};

class RegistrationInfoCubit : public StateHolder<RegistrationInfoState> {
 public:
  RegistrationInfoCubit(std::shared_ptr<BaseApiService> api, bool getCountries, bool getGenders, bool getAgeGroups);

 private:
  void _load(std::shared_ptr<BaseApiService> api);

  bool getCountries_;
  bool getGenders_;
  bool getAgeGroups_;
};
