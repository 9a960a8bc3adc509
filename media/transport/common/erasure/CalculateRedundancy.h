#pragma once

// How many recovery packets a group of k packets needs so that, with
// independent losses of probability p, the chance of losing data stays below
// a target. Small groups use the exact binomial tail, large groups a normal
// approximation of it.
namespace fecRedundancy {

int CalculateRedundancy(double p, int k, double target);
int CalculateApproximate(double p, int k, double target);
int CalculateExact(double p, int k, double scale, double target);
double NormalApproximation(int k, int r, double p);
double LogFactorial(int n);

// This module's own error-function approximations (not the math library's).
double erfc(double x);
double erf(double x);

}  // namespace fecRedundancy
