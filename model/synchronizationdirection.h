#pragma once

// The answers of a direction manager, as the merge reads them.
enum SynchronizationDirection : int {
    DirectionNone = 0,
    // From the device to the data source.
    DirectionUpstream = 1,
    // From the data source to the device.
    DirectionDownstream = 2
};
