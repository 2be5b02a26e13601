/*
 * Turns every event that a special-keys or high-resolution wheel feature raises into a line of
 * text, kept in order in EventLines. listen() tests the feature against each of the seven event
 * types with a dynamic cast and subscribes only where the feature produces that type, so one call
 * serves any of these features. The destructor ends every subscription.
 */
#pragma once
// Hears every event of the special-keys and high-resolution wheel features
// and writes each as one line, e.g. "keys 82 83 0 0", "rawxy -2 5",
// "diverted 1 195 0 1 80", "wheel 1 3 -10 2", "ratchet 1", "mode 1 1 0 1 8 0".

#include <memory>
#include <string>
#include <vector>

#include "devio/base/Subscriber.h"
#include "devio/features/IFeature1B00SpecialKeys.h"
#include "devio/features/IFeature1B03SpecialKeys.h"
#include "devio/features/IFeature1B04SpecialKeys.h"
#include "devio/features/IFeature2121HiResWheel.h"
#include "tests/support/EventLines.h"

namespace devio::test {

// Each Subscriber base keeps its own subscriptions, so each must be reached through its own base,
// as the destructor and listenAs do.
class InputEventRecorder : public Subscriber<IFeature1B00SpecialKeys::KeyReport>,
                           public Subscriber<IFeature1B03SpecialKeys::KeyReport>,
                           public Subscriber<IFeature1B04SpecialKeys::KeyReport>,
                           public Subscriber<IFeature1B04SpecialKeys::RawXYReport>,
                           public Subscriber<IFeature2121HiResWheel::Report>,
                           public Subscriber<IFeature2121HiResWheel::RatchetSwitch>,
                           public Subscriber<IFeature2121HiResWheel::SettingChange> {
public:
    // Ending the subscriptions in the derived destructor stops producers from calling the
    // overrides once this part of the object is gone.
    ~InputEventRecorder() override {
        Subscriber<IFeature1B00SpecialKeys::KeyReport>::unsubscribe_all();
        Subscriber<IFeature1B03SpecialKeys::KeyReport>::unsubscribe_all();
        Subscriber<IFeature1B04SpecialKeys::KeyReport>::unsubscribe_all();
        Subscriber<IFeature1B04SpecialKeys::RawXYReport>::unsubscribe_all();
        Subscriber<IFeature2121HiResWheel::Report>::unsubscribe_all();
        Subscriber<IFeature2121HiResWheel::RatchetSwitch>::unsubscribe_all();
        Subscriber<IFeature2121HiResWheel::SettingChange>::unsubscribe_all();
    }

    // Every event kind the feature (class or interface) raises, delivered on
    // the raising thread.
    template <class F>
    void listen(const std::shared_ptr<F>& feature) {
        // Types the feature does not produce are skipped, so a wheel feature gets no key
        // subscriptions.
        listenAs<IFeature1B00SpecialKeys::KeyReport>(feature);
        listenAs<IFeature1B03SpecialKeys::KeyReport>(feature);
        listenAs<IFeature1B04SpecialKeys::KeyReport>(feature);
        listenAs<IFeature1B04SpecialKeys::RawXYReport>(feature);
        listenAs<IFeature2121HiResWheel::Report>(feature);
        listenAs<IFeature2121HiResWheel::RatchetSwitch>(feature);
        listenAs<IFeature2121HiResWheel::SettingChange>(feature);
    }

    std::vector<std::string> lines() const { return lines_.all(); }

    // Controls keep their order: {5, 0} gives "keys 5 0", and an empty list gives just "keys".
    void onKeyChange(std::vector<unsigned int> controls) override {
        std::string line = "keys";
        for (const unsigned c : controls) line += " " + std::to_string(c);
        lines_.add(line);
    }
    // Both overloads start their lines with "diverted"; the lines are told apart by having three
    // or five fields after it.
    void OnKeyDiverted(unsigned int swid, unsigned int control, bool diverted) override {
        lines_.add("diverted " + std::to_string(swid) + " " + std::to_string(control) + " " + b(diverted));
    }
    void OnKeyDiverted(unsigned int swid, unsigned int control, bool flagBit1, bool diverted,
                       unsigned int remap) override {
        lines_.add("diverted " + std::to_string(swid) + " " + std::to_string(control) + " " + b(flagBit1) + " " +
                   b(diverted) + " " + std::to_string(remap));
    }
    // Signed values keep their sign: dx 3 and dy -1 give "rawxy 3 -1".
    void onRawXY(int dx, int dy) override { lines_.add("rawxy " + std::to_string(dx) + " " + std::to_string(dy)); }
    void onWheelMovement(bool flag, unsigned int nibble, int value1, int value2) override {
        lines_.add("wheel " + b(flag) + " " + std::to_string(nibble) + " " + std::to_string(value1) + " " +
                   std::to_string(value2));
    }
    void onRatchetSwitch(bool state) override { lines_.add("ratchet " + b(state)); }
    void onSettingChange(unsigned int swid, bool bit0, bool bit1, bool bit2, unsigned int value1,
                         unsigned int value2) override {
        lines_.add("mode " + std::to_string(swid) + " " + b(bit0) + " " + b(bit1) + " " + b(bit2) + " " +
                   std::to_string(value1) + " " + std::to_string(value2));
    }

private:
    // Booleans print as 1 or 0, so every field after the keyword is a number.
    static std::string b(bool v) { return v ? "1" : "0"; }

    template <class E, class F>
    void listenAs(const std::shared_ptr<F>& feature) {
        // The cast only tests whether the feature produces E; the subscription is made on the
        // feature pointer as given.
        if (std::dynamic_pointer_cast<Producer<E>>(feature)) {
            Subscriber<E>::subscribe(feature, kDeliveryImmediate, "InputEventRecorder");
        }
    }

    EventLines lines_;
};

}  // namespace devio::test
