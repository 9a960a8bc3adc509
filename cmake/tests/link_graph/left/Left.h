#pragma once
int left();
