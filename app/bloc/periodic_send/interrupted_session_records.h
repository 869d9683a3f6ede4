#pragma once

// The stored records of sessions that a kill ended. The backend heard of such a session
// at its calibration and never of its end; at the next start the library finishes its
// recording folder ("Sessions/<session id>/session.dat" gets the end, the time of the
// folder's last write, and "interrupted": true). The records take that end and become
// pending again, so that the periodic re-send closes them on the backend.

#include <QDateTime>

#include <filesystem>
#include <optional>

class LocalSessionRepository;

// The library's sessions folder by the library's own rule: "Kestrel Data/Sessions" in
// the user's data folder ($XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path librarySessionsFolder();

// The end the library gave a session it finished as interrupted: "sessionInfo"
// ."endUTCUnixTimestamp" (microseconds since the epoch, UTC) of the folder's
// "session.dat" when "sessionInfo"."interrupted" is true. None for a session not so
// finished, and for a description that is a link, not a regular file, larger than
// 1 MiB, not JSON of that shape, or of another session.
std::optional<QDateTime> interruptedSessionEnd(const std::filesystem::path& sessionFolder);

// Gives every stored session record without an end time whose folder in `sessions` (the
// library's sessions folder; links are not followed) says it was finished as
// interrupted that end, as the end update would have: the record is pending again, and
// stays so until the backend accepts it. Records with an end, and sessions not finished
// so, are left as they are. Returns how many records were closed; a folder that cannot
// be read closes nothing.
int closeInterruptedSessionRecords(LocalSessionRepository& records, const std::filesystem::path& sessions);
