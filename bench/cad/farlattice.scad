// The lattice 150 mm from the origin, where single precision spaces its corners 1.5e-5 apart.
use <lattice.scad>
translate([150, 0, 0]) lattice();
