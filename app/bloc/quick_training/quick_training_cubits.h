#pragma once

// The quick-training holders that the shell provides: the runs and their settings.

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/bloc/quick_training/quick_training_settings_bloc.h"
