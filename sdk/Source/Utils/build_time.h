// The time the library was built. It lives in a source written while the library is
// built (see cmake/LumaroBuildTime.cmake), not in the configured build header, so a
// second configure changes nothing that compiles.
#pragma once

namespace kestrel::utils {

// "YYYY-MM-DD hh:mm:ss UTC".
const char* BuildTime();

}  // namespace kestrel::utils
