// The speaker: a square wave while channel 2 is gated on and connected,
// sent where QTOOLS_SPEAKER says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace speaker {

// The speaker's input changed now: a tone of hz, or silence.
void set(bool on, double hz);

// Called at every tick read, so that a live output keeps up with a tone
// while the program waits.
void pump();

constexpr int kSampleRate = 44100;

// Where the sound goes. Outputs that take samples get the whole timeline,
// silences included; the bell only hears when a sound starts.
class Output {
public:
    virtual ~Output() = default;
    virtual bool takes_samples() const { return true; }
    // A live output cannot be handed a long silence after the fact.
    virtual bool live() const { return false; }
    virtual void samples(const int16_t *data, size_t count) { (void)data, (void)count; }
    virtual void sound_starts(bool after_silence) { (void)after_silence; }
    virtual void finish() {}
};

std::unique_ptr<Output> open_wav(const std::string &path);
std::unique_ptr<Output> open_alsa();  // nullptr when no sound card answers
std::unique_ptr<Output> open_bell();  // nullptr without a terminal

}  // namespace speaker
