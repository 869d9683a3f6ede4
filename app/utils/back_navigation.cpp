#include "app/utils/back_navigation.h"

#include <utility>

namespace app {
namespace {

std::function<void()>& installedBackNavigation() {
  static std::function<void()> goBack;
  return goBack;
}

}  // namespace

void navigateBack() {
  // A copy: what runs may install another.
  if (const std::function<void()> goBack = installedBackNavigation()) goBack();
}

void setBackNavigation(std::function<void()> goBack) { installedBackNavigation() = std::move(goBack); }

}  // namespace app
