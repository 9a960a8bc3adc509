#pragma once
int right();
