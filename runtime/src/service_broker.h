// The service broker: the host's named services by name and version, counted while acquired.
#pragma once

#include "host/services.h"

namespace halvex::runtime::detail {

const HostServiceBroker& ServiceBroker();

// Fills *table for a service this host has at exactly that version; any other name or
// version leaves *table untouched and answers kHostErrorServiceUnavailable.
HostError AcquireService(const char* name, int32_t version, const void** table);
// Gives back one acquisition; kHostErrorBadCallbackParameter for a service that is unknown or
// not acquired.
HostError ReleaseService(const char* name, int32_t version);

}  // namespace halvex::runtime::detail
