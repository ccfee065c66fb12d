#include "data_layer_hooks.h"

namespace {

// Installed once by the program's entry; read by the stop path
// (runtimeErrorStop) and by every blocking call, below any run.
DataLayerHooks installedHooks;

}  // namespace

void installDataLayerHooks(const DataLayerHooks& hooks) { installedHooks = hooks; }

const DataLayerHooks& dataLayerHooks() { return installedHooks; }

void announceBlockingCall() {
    if (installedHooks.beforeBlockingCall != nullptr) installedHooks.beforeBlockingCall();
}

void allowInterruptedWaits(bool interruptible) {
    if (installedHooks.waitsInterruptible != nullptr) installedHooks.waitsInterruptible(interruptible);
}

void announceInterruptedCall() {
    if (installedHooks.callInterrupted != nullptr) installedHooks.callInterrupted();
}
