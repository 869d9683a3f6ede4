/*
 * Loads up to three reference lists side by side and publishes them as one state. The constructor
 * starts the loads; each answer stores its list or a failure mark in a shared Gathering and counts
 * it down, and the last one emits success or error.
 */
#include "app/bloc/auth/registration_info_cubit.h"

#include "app/api/service/base_api_service.h"

namespace {

// What the three loads gather until the last one has answered.
struct Gathering {
  // The client is kept until its answers are in.
  std::shared_ptr<BaseApiService> api;
  int pending = 0;
  bool failed = false;
  std::vector<api::IDItem> countries;
  std::vector<api::UUIDItem> genders;
  std::vector<api::UUIDItem> ageGroups;
};

}  // namespace

std::size_t RegistrationInfoState::hash() const {
  std::size_t seed = static_cast<std::size_t>(kind);
  const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  for (const auto& item : countries) mix(item.hash());
  for (const auto& item : genders) mix(item.hash());
  for (const auto& item : ageGroups) mix(item.hash());
  return seed;
}

QString RegistrationInfoState::toString() const {
  switch (kind) {
    case Kind::initial: return QStringLiteral("RegistrationInfoState.initial()");
    case Kind::error: return QStringLiteral("RegistrationInfoState.error()");
    case Kind::success: break;
  }
  return QStringLiteral("RegistrationInfoState.success(countries: ") + api::json_record::show(countries) +
         QStringLiteral(", genders: ") + api::json_record::show(genders) + QStringLiteral(", ageGroups: ") +
         api::json_record::show(ageGroups) + QLatin1Char(')');
}

RegistrationInfoCubit::RegistrationInfoCubit(std::shared_ptr<BaseApiService> api, bool getCountries, bool getGenders,
                                             bool getAgeGroups)
    : StateHolder(RegistrationInfoState::initial()),
      getCountries_(getCountries),
      getGenders_(getGenders),
      getAgeGroups_(getAgeGroups) {
  // Runs after the flags are set, since it reads them. With all three false the state is already
  // success with empty lists when the constructor returns.
  _load(std::move(api));
}

void RegistrationInfoCubit::_load(std::shared_ptr<BaseApiService> api) {
  auto gathering = std::make_shared<Gathering>();
  // Set to the full count before the first request, so an answer that comes at once cannot end the
  // wait early. With only countries asked for, the two skipped lists leave 1 and the countries
  // answer brings it to 0.
  gathering->pending = 3;
  gathering->api = api;
  const auto settle = [this, alive = aliveToken(), gathering] {
    if (--gathering->pending > 0) return;
    // Released before the holder is checked, so this reference to the client goes even when the
    // holder is already gone.
    gathering->api.reset();
    // The token is asked first because isClosed() reads the holder, which may be destroyed by now.
    if (!alive.alive() || isClosed()) return;
    emitState(gathering->failed
                  ? RegistrationInfoState::error()
                  : RegistrationInfoState::success(std::move(gathering->countries), std::move(gathering->genders),
                                                   std::move(gathering->ageGroups)));
  };
  const auto take = [gathering, settle](auto& into) {
    // into refers to a member of gathering; the captured pointer keeps that member alive until the
    // answer comes.
    return [gathering, settle, &into](auto result) {
      if (result) {
        into = std::move(result->list);
      } else {
        gathering->failed = true;
      }
      settle();
    };
  };
  // The three start together; a list not asked for counts as loaded and empty.
  if (getCountries_) {
    api->getCountries(take(gathering->countries));
  } else {
    settle();
  }
  if (getGenders_) {
    api->getGenders(take(gathering->genders));
  } else {
    settle();
  }
  if (getAgeGroups_) {
    api->getAgeGroups(take(gathering->ageGroups));
  } else {
    settle();
  }
}
