#pragma once
// Every request, response and option model of the channel in one include.

#include "signalling/service/channel/BroadScribeRequest.h"
#include "signalling/service/channel/BroadScribeResponse.h"
#include "signalling/service/channel/BroadStrScribeRequest.h"
#include "signalling/service/channel/BroadStrScribeResponse.h"
#include "signalling/service/channel/BroadUserGroup.h"
#include "signalling/service/channel/BroadUserGroupString.h"
#include "signalling/service/channel/CallOption.h"
#include "signalling/service/channel/LoginRequest.h"
#include "signalling/service/channel/LoginResponse.h"
#include "signalling/service/channel/LogoutRequest.h"
#include "signalling/service/channel/LogoutResponse.h"
#include "signalling/service/channel/RPCRequest.h"
#include "signalling/service/channel/RPCResponse.h"
