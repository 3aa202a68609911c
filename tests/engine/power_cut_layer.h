#pragma once

namespace tuvaro::engine::testing {

// From now on the power-cut layer counts the write, cut and sync calls and cuts the power at the
// one due (see power_cut_layer.cpp); nothing when the layer is idle.
void ArmPowerCut();

}  // namespace tuvaro::engine::testing
