// A cap screw: a shank, a head with a slightly coned top and a hexagon socket.
difference() {
    union() {
        cylinder(r = 5, h = 20, $fn = 48);
        translate([0, 0, 20]) cylinder(r = 8.5, h = 7.5, $fn = 64);
        translate([0, 0, 27.5]) cylinder(r1 = 8.5, r2 = 7.8, h = 0.7, $fn = 64);
    }
    translate([0, 0, 22]) cylinder(r = 4, h = 10, $fn = 6);
}
