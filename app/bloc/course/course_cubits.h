#pragma once

// The course holders that the shell provides: the courses, the running course and the
// course settings.

#include "app/bloc/course/course_cubit.h"
#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/course/course_settings_bloc.h"
