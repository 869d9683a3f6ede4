#pragma once

// The live chart's state holder that the root view shares with the device session.
#include "app/bloc/charts/chart_screen_bloc.h"
