// Placeholder so that the support library is never empty.
namespace lumaro::test::app_support {}
