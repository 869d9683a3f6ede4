/*
 * Describes the four stored record types as entities and turns each record into a table row and
 * back. getObjectBoxModel holds the tables of properties; their order is also the column order of
 * a Row, so each write and read pair below must list its fields in exactly that order. The small
 * converters at the top carry values between record fields and Value, and the token fields pass
 * through the ColumnSealer on the way in and out. storeIndexes names the column groups that the
 * store indexes when it opens.
 */
#include "app/objectbox/objectbox_model.h"

namespace objectbox {
namespace {

constexpr auto B = PropertyType::Bool;
constexpr auto L = PropertyType::Long;
constexpr auto D = PropertyType::Double;
constexpr auto S = PropertyType::String;

// Property indexes below follow the order of the tables in getObjectBoxModel.
const EntityModel& entityNamed(const char* name) {
  // The reference points into the static model, so it stays valid for the rest of the program. The
  // name must match a table's name exactly, case included.
  for (const auto& entity : getObjectBoxModel().entities)
    if (entity.name == name) return entity;
  throw StoreError(std::string("no entity ") + name);
}

// Reading: NULL is the type's default (empty text, 0, false).
QString text(const Value& v) {
  // Covers more than NULL: a Value holding another type also gives the default. The store reads
  // each column by its property's type, so a wrong type here means that a row index is off.
  const auto* s = std::get_if<QString>(&v);
  return s ? *s : QString();
}
std::int64_t integer(const Value& v) {
  const auto* i = std::get_if<std::int64_t>(&v);
  return i ? *i : 0;
}
double real(const Value& v) {
  // An integer Value is not converted: it reads as 0. Double properties arrive as double even when
  // the number is whole.
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return 0;
}
// Booleans are kept as integers; every value but 0 is true.
bool flag(const Value& v) { return integer(v) != 0; }
// Optional properties read NULL as no value.
std::optional<QString> optText(const Value& v) {
  // NULL has to be told apart before text is called, which would turn it into an empty text. That
  // way a missing rateUuid stays missing, and an empty one stays empty.
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return text(v);
}
std::optional<double> optReal(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return real(v);
}
std::optional<std::int64_t> optInteger(const Value& v) {
  // Keeps a stored 0 distinct from no value, which integer alone would not.
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return integer(v);
}
std::optional<bool> optFlag(const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  return flag(v);
}

template <typename T>
Value opt(const std::optional<T>& value) {
  // An empty optional becomes NULL, the state that the opt readers above turn back into no value.
  if (!value) return std::monostate{};
  // A bool goes in as the integer 1 or 0, because flag looks for an integer; other types are
  // stored as they are.
  if constexpr (std::is_same_v<T, bool>)
    return std::int64_t{*value ? 1 : 0};
  else
    return Value(*value);
}
Value flagValue(bool value) { return std::int64_t{value ? 1 : 0}; }

// Token columns are sealed; without a sealer nothing readable is written.
Value sealed(const ColumnSealer* sealer, const char* entity, const char* column, const QString& plain) {
  // An empty token is stored as it is and never reaches the sealer, so opened can take an empty
  // column to mean no token.
  if (plain.isEmpty()) return plain;
  // The token is dropped rather than written as plain text: the row is still stored, but its token
  // reads back empty.
  if (!sealer) return QString();
  return sealer->seal(QString::fromLatin1(entity), QString::fromLatin1(column), plain);
}
QString opened(const ColumnSealer* sealer, const char* entity, const char* column, const Value& value) {
  // NULL comes out of text as an empty text, so it ends in the same early return as an empty
  // column. The names passed to open must be those that sealed passed to seal for this column.
  const QString stored = text(value);
  if (stored.isEmpty() || !sealer) return QString();
  return sealer->open(QString::fromLatin1(entity), QString::fromLatin1(column), stored);
}

}  // namespace

const Model& getObjectBoxModel() {
  // Built once, on the first call, and shared from then on. entityNamed and the entity functions
  // hand out references into it, so it must not be changed or copied per call.
  static const Model model = [] {
    Model m;
    // Each entity gives its name, id, uid, last property id and uid, flags and properties.
    // Property ids may skip numbers, but a row has no gaps: in LocalNfb, microTime has id 9 and
    // externalUuid id 12, yet they sit at row indexes 8 and 9. The last property id and uid repeat
    // those of the property with the highest id, as 17 does for relaxationScore. A property added
    // here is added to existing files as a column, while a renamed or removed one makes the store
    // refuse them.
    m.entities = {
        {"LocalNfb",
         1,
         8066704893756206686ULL,
         17,
         2554112612662491984ULL,
         0,
         {{"id", 1, 3219065809886979559ULL, L, kIdFlag},
          {"externalSessionId", 2, 7167300526093501076ULL, S, 0},
          {"request", 3, 9001478601659212014ULL, S, 0},
          {"attemptsCount", 4, 4451213662442688317ULL, L, 0},
          {"date", 5, 8520871574464386877ULL, S, 0},
          {"score", 6, 2946085186242327655ULL, L, 0},
          {"accumulatedFatigue", 7, 1778102880654718595ULL, D, 0},
          {"isUploaded", 8, 2523897432873801869ULL, B, 0},
          {"microTime", 9, 5449251815441319887ULL, L, 0},
          {"externalUuid", 12, 6119034132703844140ULL, S, 0},
          {"heartRateM", 13, 7177293181679750840ULL, D, 0},
          {"fatigueScore", 14, 8190336210770998570ULL, D, 0},
          {"gravityScore", 15, 459080407069386616ULL, D, 0},
          {"concentrationScore", 16, 622874854697520834ULL, D, 0},
          {"relaxationScore", 17, 2554112612662491984ULL, D, 0}}},
        {"LocalSession",
         2,
         7044022314407680437ULL,
         18,
         6529296585229453392ULL,
         0,
         {{"id", 1, 3369164086398091672ULL, L, kIdFlag},
          {"externalSessionId", 2, 19949013197379497ULL, S, 0},
          {"rateUuid", 3, 8157081647861857683ULL, S, 0},
          {"iaf", 4, 790760971530060393ULL, D, 0},
          {"iapf", 5, 6522227895149036799ULL, D, 0},
          {"startTime", 6, 3400754137273919976ULL, S, 0},
          {"endTime", 7, 9144926360750411411ULL, S, 0},
          {"timezoneOffset", 8, 8105428854531484807ULL, S, 0},
          {"isCalibrationSuccessful", 9, 5024264526566058007ULL, B, 0},
          {"ssoDeviceId", 10, 6900629056534640822ULL, L, 0},
          {"presentInDB", 11, 444688749741463598ULL, B, 0},
          {"attemptsCount", 12, 169633909282637870ULL, L, 0},
          {"isUploaded", 13, 3015101938952736365ULL, B, 0},
          {"accessToken", 14, 7268222626957745575ULL, S, 0},
          {"refreshToken", 15, 4420078227013476846ULL, S, 0},
          {"startTimestamp", 16, 6388548217788142392ULL, L, 0},
          {"userId", 18, 6529296585229453392ULL, L, 0}}},
        {"LocalState",
         3,
         188587490738743862ULL,
         12,
         3283569559544582969ULL,
         0,
         {{"id", 1, 3864233703575131772ULL, L, kIdFlag},
          {"externalSessionId", 2, 6042322841783879492ULL, S, 0},
          {"request", 3, 942371209204506435ULL, S, 0},
          {"attemptsCount", 4, 9012345968326286834ULL, L, 0},
          {"date", 5, 8260058350463647237ULL, S, 0},
          {"type", 6, 2244412732464585642ULL, S, 0},
          {"states", 7, 378784098800980534ULL, S, 0},
          {"isUploaded", 8, 4175706182693982699ULL, B, 0},
          {"externalUuid", 9, 3789728526157632576ULL, S, 0},
          {"microTime", 12, 3283569559544582969ULL, L, 0}}},
        {"LocalOtherRequest",
         4,
         5115527412673194181ULL,
         10,
         1554815787038773953ULL,
         0,
         {{"id", 1, 5143649630064087109ULL, L, kIdFlag},
          {"externalSessionId", 2, 6718247185880544468ULL, S, 0},
          {"request", 3, 7421807636038431951ULL, S, 0},
          {"type", 4, 5906866180085830870ULL, S, 0},
          {"externalUuid", 5, 5416455255664556833ULL, S, 0},
          {"attemptsCount", 6, 273005695540191750ULL, L, 0},
          {"isUploaded", 7, 650117901758161240ULL, B, 0},
          {"path", 8, 1018547661851751693ULL, S, 0},
          {"accessToken", 9, 8499882152827944165ULL, S, 0},
          {"refreshToken", 10, 1554815787038773953ULL, S, 0}}},
    };
    // Repeats the id and uid of LocalOtherRequest, the entity with the highest id. Opening
    // compares both with the values in the file and refuses a difference.
    m.lastEntityId = 4;
    m.lastEntityUid = 5115527412673194181ULL;
    return m;
  }();
  return model;
}

std::vector<IndexSpec> storeIndexes() {
  std::vector<IndexSpec> indexes;
  // Two indexes for each of the four entities and one more for sessions make nine in all.
  for (const char* entity : {"LocalNfb", "LocalSession", "LocalState", "LocalOtherRequest"}) {
    // Suits the search for records not yet uploaded, sorted by attempts: the equality column comes
    // first, the sort column second.
    indexes.push_back({entity, {"isUploaded", "attemptsCount"}});
    // Other requests are looked up by their own uuid, the remaining three entities by their
    // session.
    indexes.push_back({entity, {std::string(entity) == "LocalOtherRequest" ? "externalUuid" : "externalSessionId"}});
  }
  // Serves a query for one user's sessions from a given start time on: userId is matched exactly,
  // then startTimestamp as a range.
  indexes.push_back({"LocalSession", {"userId", "startTimestamp"}});
  return indexes;
}

// LocalSession: id, externalSessionId, rateUuid, iaf, iapf, startTime, endTime,
// timezoneOffset, isCalibrationSuccessful, ssoDeviceId, presentInDB, attemptsCount,
// isUploaded, accessToken, refreshToken, startTimestamp, userId.
const EntityModel& EntityBinding<LocalSession>::entity() {
  // The search by name runs once; later calls return the same reference.
  static const EntityModel& e = entityNamed("LocalSession");
  return e;
}
Row EntityBinding<LocalSession>::write(const LocalSession& r, const ColumnSealer* sealer) {
  // The store checks only the number of values, not their order. Two swapped values of the same
  // type, such as startTimestamp and userId, would be stored without an error.
  return {r.id,
          r.externalSessionId,
          opt(r.rateUuid),
          opt(r.iaf),
          opt(r.iapf),
          opt(r.startTime),
          opt(r.endTime),
          opt(r.timezoneOffset),
          flagValue(r.isCalibrationSuccessful),
          opt(r.ssoDeviceId),
          opt(r.presentInDB),
          r.attemptsCount,
          flagValue(r.isUploaded),
          sealed(sealer, "LocalSession", "accessToken", r.accessToken),
          sealed(sealer, "LocalSession", "refreshToken", r.refreshToken),
          r.startTimestamp,
          r.userId};
}
LocalSession EntityBinding<LocalSession>::read(const Row& v, const ColumnSealer* sealer) {
  // Each index is the property's place in the model table, not its id: userId has id 18 but stands
  // at index 16, as the ids skip 17.
  LocalSession r;
  r.id = integer(v[0]);
  r.externalSessionId = text(v[1]);
  r.rateUuid = optText(v[2]);
  r.iaf = optReal(v[3]);
  r.iapf = optReal(v[4]);
  r.startTime = optText(v[5]);
  r.endTime = optText(v[6]);
  r.timezoneOffset = optText(v[7]);
  r.isCalibrationSuccessful = flag(v[8]);
  r.ssoDeviceId = optInteger(v[9]);
  // Three states survive the round trip: NULL is unknown, 0 is false and 1 is true.
  r.presentInDB = optFlag(v[10]);
  r.attemptsCount = integer(v[11]);
  r.isUploaded = flag(v[12]);
  r.accessToken = opened(sealer, "LocalSession", "accessToken", v[13]);
  r.refreshToken = opened(sealer, "LocalSession", "refreshToken", v[14]);
  r.startTimestamp = integer(v[15]);
  r.userId = integer(v[16]);
  return r;
}

// LocalNfb: id, externalSessionId, request, attemptsCount, date, score,
// accumulatedFatigue, isUploaded, microTime, externalUuid, heartRateM, fatigueScore,
// gravityScore, concentrationScore, relaxationScore (stored order).
const EntityModel& EntityBinding<LocalNfb>::entity() {
  static const EntityModel& e = entityNamed("LocalNfb");
  return e;
}
Row EntityBinding<LocalNfb>::write(const LocalNfb& r, const ColumnSealer*) {
  // The sealer goes unused, as this entity has no token columns. The order is the table's and
  // differs from the struct's: heartRateM follows externalUuid here but accumulatedFatigue in the
  // struct.
  return {r.id,
          r.externalSessionId,
          r.request,
          r.attemptsCount,
          r.date,
          r.score,
          r.accumulatedFatigue,
          flagValue(r.isUploaded),
          r.microTime,
          r.externalUuid,
          r.heartRateM,
          r.fatigueScore,
          r.gravityScore,
          r.concentrationScore,
          r.relaxationScore};
}
LocalNfb EntityBinding<LocalNfb>::read(const Row& v, const ColumnSealer*) {
  LocalNfb r;
  r.id = integer(v[0]);
  r.externalSessionId = text(v[1]);
  r.request = text(v[2]);
  r.attemptsCount = integer(v[3]);
  r.date = text(v[4]);
  r.score = integer(v[5]);
  // A row written before a column was added holds NULL there, which the converters turn into 0 or
  // an empty text.
  r.accumulatedFatigue = real(v[6]);
  r.isUploaded = flag(v[7]);
  r.microTime = integer(v[8]);
  r.externalUuid = text(v[9]);
  r.heartRateM = real(v[10]);
  r.fatigueScore = real(v[11]);
  r.gravityScore = real(v[12]);
  r.concentrationScore = real(v[13]);
  r.relaxationScore = real(v[14]);
  return r;
}

// LocalState: id, externalSessionId, request, attemptsCount, date, type, states,
// isUploaded, externalUuid, microTime.
const EntityModel& EntityBinding<LocalState>::entity() {
  static const EntityModel& e = entityNamed("LocalState");
  return e;
}
Row EntityBinding<LocalState>::write(const LocalState& r, const ColumnSealer*) {
  // Laid out several to a line, but the order still counts: isUploaded is the eighth value and is
  // read back as v[7].
  return {r.id,     r.externalSessionId,     r.request,      r.attemptsCount, r.date, r.type,
          r.states, flagValue(r.isUploaded), r.externalUuid, r.microTime};
}
LocalState EntityBinding<LocalState>::read(const Row& v, const ColumnSealer*) {
  // No field here is optional, so NULL and the default cannot be told apart after reading.
  LocalState r;
  r.id = integer(v[0]);
  r.externalSessionId = text(v[1]);
  r.request = text(v[2]);
  r.attemptsCount = integer(v[3]);
  r.date = text(v[4]);
  r.type = text(v[5]);
  r.states = text(v[6]);
  r.isUploaded = flag(v[7]);
  r.externalUuid = text(v[8]);
  r.microTime = integer(v[9]);
  return r;
}

// LocalOtherRequest: id, externalSessionId, request, type, externalUuid, attemptsCount,
// isUploaded, path, accessToken, refreshToken (stored order).
const EntityModel& EntityBinding<LocalOtherRequest>::entity() {
  static const EntityModel& e = entityNamed("LocalOtherRequest");
  return e;
}
Row EntityBinding<LocalOtherRequest>::write(const LocalOtherRequest& r, const ColumnSealer* sealer) {
  // attemptsCount and isUploaded come before path, unlike in the struct. Only the two tokens are
  // sealed; the request text and path are stored as given.
  return {r.id,
          r.externalSessionId,
          r.request,
          r.type,
          r.externalUuid,
          r.attemptsCount,
          flagValue(r.isUploaded),
          r.path,
          sealed(sealer, "LocalOtherRequest", "accessToken", r.accessToken),
          sealed(sealer, "LocalOtherRequest", "refreshToken", r.refreshToken)};
}
LocalOtherRequest EntityBinding<LocalOtherRequest>::read(const Row& v, const ColumnSealer* sealer) {
  LocalOtherRequest r;
  r.id = integer(v[0]);
  r.externalSessionId = text(v[1]);
  r.request = text(v[2]);
  r.type = text(v[3]);
  r.externalUuid = text(v[4]);
  r.attemptsCount = integer(v[5]);
  r.isUploaded = flag(v[6]);
  r.path = text(v[7]);
  // Comes back empty when the column is empty or there is no sealer, and the rest of the record is
  // still filled.
  r.accessToken = opened(sealer, "LocalOtherRequest", "accessToken", v[8]);
  r.refreshToken = opened(sealer, "LocalOtherRequest", "refreshToken", v[9]);
  return r;
}

}  // namespace objectbox
