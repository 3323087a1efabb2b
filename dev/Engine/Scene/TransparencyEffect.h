// Fades its target through a list of transparency keys (percent: 0 opaque, 100
// invisible) spread evenly over the duration.
#pragma once

#include "Engine/Scene/VOEffect.h"

class TransparencyEffect : public VOEffect {
public:
    // The keys are copied. Two or more make segments; a single key is held for the
    // duration.
    TransparencyEffect(const Array<float> &keys, u32 duration_ms);
    TransparencyEffect(const float *keys, u32 key_count, u32 duration_ms);
    ~TransparencyEffect() override;

    // The target takes the first key, then the handlers are told. Without keys this is
    // the index assertion of the key list.
    void start() override;
    // Finishes once the duration has passed (the last key is reached only in the
    // limit); otherwise the target takes the value between two keys.
    void update(u32 dt_ms) override;

    const Array<float> &keys() const { return _keys; }

private:
    Array<float> _keys;
};
