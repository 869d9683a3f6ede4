#pragma once

// The productivity feature's two application-wide holders: the figures and the timer.

#include "app/bloc/productivity/prod_timer_bloc.h"
#include "app/bloc/productivity/productivity_bloc.h"
