#pragma once
// Configuration item 6: one switch for the whole process, set through the
// device manager and read by GATT devices on their own threads.

namespace devio {

bool gatt_blocked();
void set_gatt_blocked(bool blocked);

}  // namespace devio
