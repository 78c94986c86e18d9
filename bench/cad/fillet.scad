// A pad rounded on top by spheres and on its sides by cylinders: fillets all round.
hull() {
    for (x = [0, 40], y = [0, 24]) {
        translate([x, y, 0]) cylinder(r = 4, h = 4, $fn = 32);
        translate([x, y, 4]) sphere(r = 4, $fn = 32);
    }
}
