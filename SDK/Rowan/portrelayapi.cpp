#include "portrelayapi.h"

PortrelayApi PortrelayApi::Load()
{
    return PortrelayApi();
}
