#pragma once

// A quick-training cubit whose state the test sets, for screens shown in a given state.

#include "app/bloc/quick_training/quick_training_cubit.h"

namespace lumaro::test {

class StatedQuickTrainingCubit final : public QuickTrainingCubit {
 public:
  void emitForTest(QuickTrainingState state) { emitState(std::move(state)); }
};

}  // namespace lumaro::test
