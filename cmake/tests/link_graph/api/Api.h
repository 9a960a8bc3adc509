#pragma once
struct Api {};
