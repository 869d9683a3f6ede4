#pragma once

// What the shell uses of the offline store: the store service that main opens, and the
// periodic re-send of stored uploads. UI thread only.

#include "app/bloc/periodic_send/periodic_send_bloc.h"
#include "app/objectbox/store_service.h"
