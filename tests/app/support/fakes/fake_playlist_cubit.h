#pragma once

// Fakes of the playlists' and the signed-in user's holders as the sound cards use them.
// The playlist fake follows the cache-key rules over a file cache: the cover under
// "cover_" + key, the sample under "sample_" + key; it answers at once from the cache and
// fails what the cache does not hold (tests put covers and samples in beforehand). A
// playlist counts as downloaded when every track is in the same cache under its track key.

#include <string>
#include <vector>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/utils/file_cache.h"
#include "app/utils/logic_utils.h"

namespace lumaro::test {

class FakePlaylistCubit final : public PlaylistCubit {
 public:
  // No backend and no players: the real holder only reads the downloaded tracks from `cache`.
  explicit FakePlaylistCubit(std::shared_ptr<FileCache> cache)
      : PlaylistCubit(nullptr, cache, {}), cache_(std::move(cache)) {}

  void downloadCover(const Playlist& playlist, std::function<void(CoverResult)> done) override {
    ++coverCalls;
    const auto key =
        QStringLiteral("cover_") + app::StringToUnderscore::toUnderscore(playlist.name.value_or(QString()));
    if (auto entry = cache_->getFileFromCache(key)) return done(entry->filePath);
    done(std::unexpected(QStringLiteral("No cover cached")));
  }
  void downloadSample(const Playlist& playlist, std::function<void(SampleResult)> done) override {
    ++sampleCalls;
    if (!playlist.sampleUrl) return done(std::optional<QString>());
    const auto key =
        QStringLiteral("sample_") + app::StringToUnderscore::toUnderscore(playlist.name.value_or(QString()));
    if (auto entry = cache_->getFileFromCache(key)) return done(std::optional(entry->filePath));
    done(std::unexpected(QStringLiteral("No sample cached")));
  }

  void getPlaylists(const QString& languageCode, AsyncDone done) override {
    if (log) log->push_back("getPlaylists");
    languages.push_back(languageCode);
    if (failPlaylists) return complete(done, std::unexpected(*failPlaylists));
    complete(done);
  }

  // Emits the playlists as the loaded catalogue.
  void set(std::vector<Playlist> playlists) { emitState(PlaylistState{std::move(playlists)}); }

  int coverCalls = 0;
  int sampleCalls = 0;
  std::vector<std::string>* log = nullptr;
  std::vector<QString> languages;
  std::optional<QString> failPlaylists;

 private:
  std::shared_ptr<FileCache> cache_;
};

// The signed-in user's holder: checkLoginStatus emits `loginAnswer`; profileView answers
// `profile` (or fails with `profileFailure`).
class FakeAuthCubit final : public AuthCubit {
 public:
  FakeAuthCubit() : AuthCubit(ForDoubles{}) {}
  Onboarding onboarding() const override { return value; }
  const ProfileData& profileData() const override { return profile; }
  void checkLoginStatus() override {
    record("checkLoginStatus");
    emitState(authState(AuthStatus::checkLoginStatusInitial));
    if (loginAnswer) emitState(authState(*loginAnswer));
  }
  void profileView(std::function<void(std::expected<ProfileData, QString>)> done) override {
    record("profileView");
    if (profileFailure) return done(std::unexpected(*profileFailure));
    done(profile);
  }
  void getSessionStatistics(AsyncDone done) override {
    record("getSessionStatistics");
    complete(done);
  }
  // Emits a state as the account screens would (a sign-in, a sign-up).
  void report(AuthStatus status) { emitState(authState(status)); }

  Onboarding value;
  ProfileData profile;
  std::optional<AuthStatus> loginAnswer;
  std::optional<QString> profileFailure;
  std::vector<std::string>* log = nullptr;

 private:
  void record(const char* call) {
    if (log) log->push_back(call);
  }
};

}  // namespace lumaro::test
