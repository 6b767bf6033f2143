#pragma once

// Placeholder of the web API client until it lands.
class apicalls
{
public:
    apicalls() = default;
};
