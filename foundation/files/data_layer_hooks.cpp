#include "data_layer_hooks.h"

namespace {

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
