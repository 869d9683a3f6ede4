#pragma once

// The languages the application offers, each named in itself whatever the current
// language: "en" English, "es" Español, "ru" Русский, in this order.

#include <vector>

#include "app/component_library/bci_dropdown_option.h"

const std::vector<BciDropdownOption>& languageOptions();
