// A block with a bore along y that a slot cut down from the top meets.
difference() {
    cube([40, 30, 20]);
    translate([20, -1, 10]) rotate([-90, 0, 0]) cylinder(r = 5, h = 32, $fn = 48);
    translate([17.5, -1, 10]) cube([5, 32, 11]);
}
